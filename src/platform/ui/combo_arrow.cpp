/*
 * Makes a combo box's arrow come from a picture file through a small style sheet placed on the
 * arrow widget alone. Setup finds the arrow, checks that theme, icon folders and scale give a
 * known file, then hangs a state object on the widget and connects signals. The sheet itself is
 * made in the size-allocate handler, since it depends on the box, and is made again when the box
 * changes size. A change of settings, an unsuitable box or an explicit request ends this for good:
 * the sheet goes, and the state stays behind as a mark that the arrow was given back.
 */
#include "platform/ui/combo_arrow.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ui/theme_images.h"

namespace pixharbor {
namespace {

// The size GTK's own themes draw the arrow at, and the picture of it.
constexpr int kArrowSize = 16;
constexpr const char* kIconTheme = "Adwaita";
constexpr const char* kArrowFolder = "16x16/ui";
constexpr const char* kArrowName = "pan-down-symbolic";

bool IsFolder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }
bool IsFile(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }
bool Exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// What the arrow keeps while it is drawn from the file.
struct ArrowFromFile {
  std::string uri;
  GtkCssProvider* provider = nullptr;
  int width = 0, height = 0;  // the box the sheet was made for
  // Goes from false to true once and is never reset, so later allocations and setup calls leave
  // the arrow alone.
  bool givenBack = false;
  ~ArrowFromFile() { g_clear_object(&provider); }
};

constexpr const char* kStateKey = "pixharbor-arrow-from-file";

// Null until DrawArrowFromIconFile has attached a state to this arrow.
ArrowFromFile* StateOf(GtkWidget* arrow) {
  return static_cast<ArrowFromFile*>(g_object_get_data(G_OBJECT(arrow), kStateKey));
}

// The provider must still be held here when it is taken off the style context, so the reference is
// dropped last. Without a sheet this does nothing.
void RemoveSheet(GtkWidget* arrow, ArrowFromFile& state) {
  if (state.provider == nullptr) return;
  gtk_style_context_remove_provider(gtk_widget_get_style_context(arrow), GTK_STYLE_PROVIDER(state.provider));
  g_clear_object(&state.provider);
}

void GiveBack(GtkWidget* arrow) {
  ArrowFromFile* state = StateOf(arrow);
  if (state == nullptr || state->givenBack) return;
  state->givenBack = true;
  RemoveSheet(arrow, *state);
}

// The sheet follows the arrow's box; the first box it cannot follow, or a
// box the theme gives margins, borders or padding of its own, gives the
// arrow back to the icon theme.
void OnAllocated(GtkWidget* arrow, GdkRectangle* allocation, gpointer) {
  ArrowFromFile* state = StateOf(arrow);
  if (state == nullptr || state->givenBack) return;
  // Adding a sheet can itself lead to another allocation; an unchanged size stops here instead of
  // building the same sheet again.
  if (state->provider != nullptr && allocation->width == state->width && allocation->height == state->height) return;
  // Measured only while no sheet of ours is on the arrow: afterwards the margins read here would
  // include the ones our own sheet sets.
  if (state->provider == nullptr) {
    GtkStyleContext* context = gtk_widget_get_style_context(arrow);
    const GtkStateFlags flags = gtk_style_context_get_state(context);
    GtkBorder margin{}, border{}, padding{};
    gtk_style_context_get_margin(context, flags, &margin);
    gtk_style_context_get_border(context, flags, &border);
    gtk_style_context_get_padding(context, flags, &padding);
    for (const GtkBorder& b : {margin, border, padding})
      if (b.left != 0 || b.right != 0 || b.top != 0 || b.bottom != 0) return GiveBack(arrow);
  }
  const std::string css = ArrowFromFileStyle(state->uri, allocation->width, allocation->height);
  if (css.empty()) return GiveBack(arrow);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (!gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
    g_object_unref(provider);
    return GiveBack(arrow);
  }
  // The old sheet goes only once the new one has loaded. On the failure paths above it is still in
  // the state, where GiveBack finds and removes it.
  RemoveSheet(arrow, *state);
  state->provider = provider;
  state->width = allocation->width;
  state->height = allocation->height;
  gtk_style_context_add_provider(gtk_widget_get_style_context(arrow), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The combo box's arrow: the widget inside it whose style name is "arrow".
GtkWidget* FindArrow(GtkWidget* widget) {
  const GtkWidgetPath* path = gtk_widget_get_path(widget);
  const char* name = gtk_widget_path_iter_get_object_name(path, gtk_widget_path_length(path) - 1);
  if (name != nullptr && std::strcmp(name, "arrow") == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GtkWidget* found = nullptr;
  } search;
  // forall also visits a container's internal children, which foreach would skip. It cannot be
  // stopped early, so the callback ignores everything after the first match.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (s->found == nullptr) s->found = FindArrow(child);
      },
      &search);
  return search.found;
}

// Reads a string property; an unset one (null) becomes an empty string.
std::string SettingText(GtkSettings* settings, const char* name) {
  gchar* value = nullptr;
  g_object_get(settings, name, &value, nullptr);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

}  // namespace

std::string ThemeArrowFile(const std::string& themeName, const std::string& iconThemeName,
                           const std::vector<std::string>& searchPath) {
  if (!GtkCarriesTheme(themeName) || iconThemeName != kIconTheme) return {};
  // GTK merges the icon theme's folders of every place on its path; with
  // a single one the picture it finds is the one in that place.
  std::vector<std::string> holders;
  for (const std::string& place : searchPath) {
    const std::string theme = place + "/" + kIconTheme;
    // A folder listed twice in the search path under the same spelling counts once, so it does not
    // look like two places.
    if (IsFolder(theme) && std::find(holders.begin(), holders.end(), theme) == holders.end()) holders.push_back(theme);
  }
  if (holders.size() != 1) return {};
  const std::string stem = holders.front() + "/" + kArrowFolder + "/" + kArrowName;
  // Another format of the same icon beside the expected file leaves open which one GTK would pick,
  // so the answer is empty.
  for (const char* other : {".png", ".svg", ".xpm"})
    if (Exists(stem + other)) return {};
  const std::string file = stem + ".symbolic.png";
  return IsFile(file) ? file : std::string();
}

std::string ArrowFromFileStyle(const std::string& uri, int width, int height) {
  // GTK draws the icon at the box's smaller side, centred.
  if (std::min(width, height) != kArrowSize) return {};
  // At least one of the two is 0, as the smaller side is 16. A 16 x 25 box gives extraY 9: top
  // margin 4, bottom margin 5, and a shift down of 0.5px to the true centre.
  const int extraX = width - kArrowSize, extraY = height - kArrowSize;
  const int left = extraX / 2, top = extraY / 2;
  const auto px = [](int n) { return std::to_string(n) + "px"; };
  const auto half = [](int extra) { return extra % 2 != 0 ? std::string("0.5px") : std::string("0"); };
  return "arrow {\n  -gtk-icon-source: -gtk-recolor(url(\"" + uri + "\"));\n  margin: " + px(top) + " " +
         px(extraX - left) + " " + px(extraY - top) + " " + px(left) + ";\n  -gtk-icon-transform: translate(" +
         half(extraX) + ", " + half(extraY) + ");\n}\n";
}

void DrawArrowFromIconFile(Gtk::ComboBox& combo) {
  GtkWidget* arrow = FindArrow(GTK_WIDGET(combo.gobj()));
  // An arrow that already has a state, even one given back, is skipped, so the handlers below are
  // connected at most once.
  if (arrow == nullptr || StateOf(arrow) != nullptr) return;
  GdkScreen* screen = gtk_widget_get_screen(arrow);
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  if (settings == nullptr) return;
  const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
  if (scale != 1) return;
  gchar** places = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(gtk_icon_theme_get_for_screen(screen), &places, &count);
  const std::vector<std::string> searchPath(places, places + count);
  g_strfreev(places);
  const std::string file =
      ThemeArrowFile(ScreenThemeName(screen), SettingText(settings, "gtk-icon-theme-name"), searchPath);
  if (file.empty()) return;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  auto state = std::make_unique<ArrowFromFile>();
  state->uri = uri;
  g_free(uri);
  // The arrow owns the state from here on and deletes it when it is itself finalized.
  g_object_set_data_full(
      G_OBJECT(arrow), kStateKey, state.release(), +[](gpointer data) { delete static_cast<ArrowFromFile*>(data); });
  // No sheet exists yet; the first one is made at the arrow's next allocation.
  g_signal_connect(arrow, "size-allocate", G_CALLBACK(OnAllocated), nullptr);
  // Another theme, icon theme, font or scale: GTK's own lookup again.
  const auto giveBack = +[](GObject*, GParamSpec*, gpointer arrow) { GiveBack(static_cast<GtkWidget*>(arrow)); };
  for (const char* setting : {"notify::gtk-theme-name", "notify::gtk-icon-theme-name", "notify::gtk-font-name"})
    g_signal_connect_object(settings, setting, G_CALLBACK(giveBack), arrow, GConnectFlags(0));
  g_signal_connect(arrow, "notify::scale-factor", G_CALLBACK(giveBack), arrow);
}

void DrawArrowFromIconTheme(Gtk::ComboBox& combo) {
  if (GtkWidget* arrow = FindArrow(GTK_WIDGET(combo.gobj()))) GiveBack(arrow);
}

// Still false between setup and the first allocation, because the provider is only made there.
bool ArrowDrawnFromIconFile(Gtk::ComboBox& combo) {
  GtkWidget* arrow = FindArrow(GTK_WIDGET(combo.gobj()));
  const ArrowFromFile* state = arrow != nullptr ? StateOf(arrow) : nullptr;
  return state != nullptr && !state->givenBack && state->provider != nullptr;
}

}  // namespace pixharbor
