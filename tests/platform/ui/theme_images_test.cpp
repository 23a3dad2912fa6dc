// The checked radio buttons and check boxes drawn from GTK's built-in
// pictures: the sheet for each theme, and under the theme the test runs
// under (GTK_THEME=Adwaita, Adwaita:dark, HighContrast and
// HighContrastInverse, see CMakeLists.txt) the very pixels the theme draws
// without it, with the SVG library never loaded.
#include "platform/ui/theme_images.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtk_fixture.h"
#include "pixbuf_rows.h"
#include "process_memory.h"

namespace pixharbor::test {
namespace {

TEST(BuiltInThemeImagesStyle, OnlyForGtksOwnThemesAtTheirSize) {
  // GTK registers its built-in files as it starts.
  EnsureGtk();
  struct Case {
    const char* theme;
    int scale;
    bool themeSizes;
    const char* assets;  // nullptr: no sheet
  };
  const Case cases[] = {
      {"Adwaita", 1, true, "/org/gtk/libgtk/theme/Adwaita/assets/"},
      {"Adwaita:dark", 1, true, "/org/gtk/libgtk/theme/Adwaita/assets/"},
      {"HighContrast", 1, true, "/org/gtk/libgtk/theme/HighContrast/assets/"},
      {"HighContrastInverse", 1, true, "/org/gtk/libgtk/theme/HighContrast/assets/"},
      // Another theme draws its own pictures.
      {"Arc", 1, true, nullptr},
      {"Adwaita-custom", 1, true, nullptr},
      {"adwaita", 1, true, nullptr},
      // The SVG drawing is sharper at two device pixels a pixel, and at
      // another indicator size.
      {"Adwaita", 2, true, nullptr},
      {"HighContrast", 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + " x" + std::to_string(c.scale) + (c.themeSizes ? "" : " resized"));
    const std::string css = BuiltInThemeImagesStyle(c.theme, c.scale, c.themeSizes);
    if (c.assets == nullptr) {
      EXPECT_EQ(css, "");
      continue;
    }
    for (const char* picture : {"bullet-symbolic.symbolic.png", "check-symbolic.symbolic.png"}) {
      const std::string path = std::string(c.assets) + picture;
      EXPECT_NE(css.find("resource://" + path), std::string::npos) << css;
      EXPECT_TRUE(g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
          << path << " is not built into GTK";
    }
  }
}

TEST(ScreenThemeName, TheVariableBeforeTheSetting) {
  EnsureGtk();
  const char* forced = std::getenv("GTK_THEME");
  if (forced == nullptr || *forced == '\0') GTEST_SKIP() << "run under GTK_THEME (see CMakeLists.txt)";
  EXPECT_EQ(ScreenThemeName(gdk_screen_get_default()), forced);
}

bool SvgLibraryLoaded() { return LibraryMapped("librsvg"); }

// A checked and an unchecked radio button and check box, as the window has
// them, drawn off the screen.
class Indicators {
 public:
  Indicators() {
    Gtk::RadioButton::Group group;
    checkedRadio_.set_group(group);
    radio_.set_group(group);
    checkedRadio_.set_active(true);
    checkedCheck_.set_active(true);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&checkedRadio_, &radio_, &checkedCheck_, &check_})
      box_.pack_start(*w, Gtk::PACK_SHRINK);
    window_.add(box_);
    window_.show_all();
  }

  // The pixels once drawn with the screen's sheets as they are now.
  std::vector<guint8> Pixels() {
    EXPECT_TRUE(PumpUntilDrawn(box_, [&] { window_.queue_draw(); }));
    PumpUntil([] { return !gtk_events_pending(); });
    return PixbufRows(window_.get_pixbuf());
  }

 private:
  Gtk::OffscreenWindow window_;
  Gtk::Box box_;
  Gtk::RadioButton checkedRadio_{"Icon"}, radio_{"Any"};
  Gtk::CheckButton checkedCheck_{"Enable"}, check_{"Enable"};
};

TEST(BuiltInThemeImages, DrawTheThemesPixelsWithoutTheSvgLibrary) {
  EnsureGtk();
  const char* forced = std::getenv("GTK_THEME");
  if (forced == nullptr || *forced == '\0') GTEST_SKIP() << "run under GTK_THEME (see CMakeLists.txt)";
  GdkScreen* screen = gdk_screen_get_default();
  const std::string css = BuiltInThemeImagesStyle(forced, 1, true);
  ASSERT_NE(css, "") << "GTK carries the pictures of " << forced;
  GtkCssProvider* provider = gtk_css_provider_new();
  ASSERT_TRUE(gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr));
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  Indicators indicators;
  const std::vector<guint8> builtIn = indicators.Pixels();
  EXPECT_FALSE(SvgLibraryLoaded());
  // The theme's own drawing, from its SVG pictures.
  gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider));
  g_object_unref(provider);
  const std::vector<guint8> theme = indicators.Pixels();
  ASSERT_FALSE(theme.empty());
  EXPECT_TRUE(SvgLibraryLoaded()) << "the theme no longer reads an SVG drawing: the sheet is of no use";
  EXPECT_TRUE(builtIn == theme) << "the built-in pictures differ from the theme's under " << forced;
}

}  // namespace
}  // namespace pixharbor::test
