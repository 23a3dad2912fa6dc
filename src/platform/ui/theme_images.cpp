#include "platform/ui/theme_images.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/ui/style_sheet.h"

namespace pixharbor {
namespace {

// The folder of the theme's built-in pictures, by theme; nullptr for a
// theme GTK does not carry.  HighContrastInverse draws with the pictures
// of HighContrast.
const char* BuiltInAssets(const std::string& themeName) {
  const std::string base = themeName.substr(0, themeName.find(':'));
  if (base == "Adwaita") return "resource:///org/gtk/libgtk/theme/Adwaita/assets/";
  if (base == "HighContrast" || base == "HighContrastInverse")
    return "resource:///org/gtk/libgtk/theme/HighContrast/assets/";
  return nullptr;
}

// The theme draws these through image(): the SVG drawing when it can be
// read, else the PNG beside it, both stretched over the indicator's square
// box; at one device pixel a pixel the two are the same pixels.  An
// indeterminate button keeps the theme's dash.  (The combo box's arrow
// comes from the icon theme: see combo_arrow.h.)
std::string IndicatorRules(const std::string& assets) {
  return "radio:checked:not(:indeterminate) { -gtk-icon-source: -gtk-recolor(url(\"" + assets +
         "bullet-symbolic.symbolic.png\")); }\n"
         "check:checked:not(:indeterminate) { -gtk-icon-source: -gtk-recolor(url(\"" +
         assets + "check-symbolic.symbolic.png\")); }\n";
}

struct ScreenImages {
  GdkScreen* screen = nullptr;
  GtkCssProvider* provider = nullptr;
  bool themeSizes = false;
};

void Update(ScreenImages& images) {
  GdkScreen* screen = images.screen;
  if (images.provider != nullptr) {
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(images.provider));
    g_clear_object(&images.provider);
  }
  const int scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
  const std::string css = BuiltInThemeImagesStyle(ScreenThemeName(screen), scale, images.themeSizes);
  if (css.empty()) return;
  auto provider = LoadStyleSheet("the theme's built-in pictures", css);
  if (!provider) return;
  images.provider = GTK_CSS_PROVIDER(g_object_ref(provider->gobj()));
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(images.provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

std::string BuiltInThemeImagesStyle(const std::string& themeName, int scale, bool themeSizes) {
  const char* assets = BuiltInAssets(themeName);
  if (assets == nullptr || scale != 1 || !themeSizes) return {};
  return IndicatorRules(assets);
}

bool GtkCarriesTheme(const std::string& themeName) { return BuiltInAssets(themeName) != nullptr; }

std::string ScreenThemeName(GdkScreen* screen) {
  // GTK's own order: the variable, the setting, its default.
  const char* forced = std::getenv("GTK_THEME");
  if (forced != nullptr && *forced != '\0') return forced;
  std::string name;
  if (GtkSettings* settings = screen != nullptr ? gtk_settings_get_for_screen(screen) : nullptr) {
    gchar* value = nullptr;
    g_object_get(settings, "gtk-theme-name", &value, nullptr);
    if (value != nullptr) name = value;
    g_free(value);
  }
  return name.empty() ? "Adwaita" : name;
}

void UseBuiltInThemeImages(GdkScreen* screen, bool themeSizes) {
  if (screen == nullptr) return;
  static ScreenImages images;
  static bool watching = false;
  images.screen = screen;
  images.themeSizes = themeSizes;
  Update(images);
  if (watching) return;
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  if (settings == nullptr) return;
  watching = true;
  g_signal_connect(settings, "notify::gtk-theme-name",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { Update(*static_cast<ScreenImages*>(data)); }),
                   &images);
}

}  // namespace pixharbor
