// The combo box's arrow drawn from the icon theme's picture file: which
// file is taken, the sheet for each size of the arrow's box, and under the
// theme the test runs under (GTK_THEME=Adwaita, Adwaita:dark, HighContrast
// and HighContrastInverse, see CMakeLists.txt) the very pixels GTK's icon
// theme draws, from the first frame on, without the icon theme's indexes
// being read.
#include "platform/ui/combo_arrow.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtk_fixture.h"
#include "pixbuf_rows.h"
#include "process_memory.h"
#include "temp_dir.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;

TEST(ThemeArrowFile, OnlyWhereThePictureGtkFindsIsCertain) {
  TempDir dir;
  const fs::path home = dir.Path() / "home", system = dir.Path() / "system", empty = dir.Path() / "empty";
  const fs::path ui = system / "Adwaita/16x16/ui";
  fs::create_directories(ui);
  fs::create_directories(empty);
  WriteFile(ui / "pan-down-symbolic.symbolic.png", "picture");
  const std::string picture = (ui / "pan-down-symbolic.symbolic.png").string();
  const std::vector<std::string> path{home.string(), system.string(), empty.string()};

  EXPECT_EQ(ThemeArrowFile("Adwaita", "Adwaita", path), picture);
  EXPECT_EQ(ThemeArrowFile("HighContrastInverse", "Adwaita", {system.string(), system.string()}), picture);
  // Another icon theme, or a theme that may draw another arrow.
  EXPECT_EQ(ThemeArrowFile("Adwaita", "Papirus", path), "");
  EXPECT_EQ(ThemeArrowFile("Arc", "Adwaita", path), "");
  // The picture missing.
  EXPECT_EQ(ThemeArrowFile("Adwaita", "Adwaita", {home.string(), empty.string()}), "");
  // Another form of it beside it, which GTK may take first.
  WriteFile(ui / "pan-down-symbolic.svg", "<svg/>");
  EXPECT_EQ(ThemeArrowFile("Adwaita", "Adwaita", path), "");
  fs::remove(ui / "pan-down-symbolic.svg");
  // A second Adwaita folder (the user's own copy) that GTK merges in.
  fs::create_directories(home / "Adwaita");
  EXPECT_EQ(ThemeArrowFile("Adwaita", "Adwaita", path), "");
  // A folder where the picture should be.
  fs::remove_all(home / "Adwaita");
  fs::remove(ui / "pan-down-symbolic.symbolic.png");
  fs::create_directories(ui / "pan-down-symbolic.symbolic.png");
  EXPECT_EQ(ThemeArrowFile("Adwaita", "Adwaita", path), "");
}

TEST(ArrowFromFileStyle, TheIconsPlaceInTheBox) {
  struct Case {
    int width, height;
    const char* margin;     // nullptr: no sheet
    const char* transform;  // the half pixel of an odd remainder
  };
  const Case cases[] = {
      {16, 16, "0px 0px 0px 0px", "translate(0, 0)"},
      {16, 21, "2px 0px 3px 0px", "translate(0, 0.5px)"},
      {16, 22, "3px 0px 3px 0px", "translate(0, 0)"},
      {19, 16, "0px 2px 0px 1px", "translate(0.5px, 0)"},
      // GTK draws the icon at the smaller side: another size.
      {14, 21, nullptr, nullptr},
      {17, 21, nullptr, nullptr},
      {0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string css = ArrowFromFileStyle("file:///icons/a.png", c.width, c.height);
    if (c.margin == nullptr) {
      EXPECT_EQ(css, "");
      continue;
    }
    EXPECT_NE(css.find("-gtk-recolor(url(\"file:///icons/a.png\"))"), std::string::npos) << css;
    EXPECT_NE(css.find(std::string("margin: ") + c.margin + ";"), std::string::npos) << css;
    EXPECT_NE(css.find(std::string("-gtk-icon-transform: ") + c.transform + ";"), std::string::npos) << css;
  }
}

bool IconThemeRead() { return LibraryMapped("icon-theme.cache"); }

// A combo box as the window has one, `height` pixels high, drawn off the
// screen; `arrowCss` styles its arrow further.
class Combo {
 public:
  Combo(int height, const std::string& arrowCss) {
    auto sheet = Gtk::CssProvider::create();
    sheet->load_from_data("combobox button { min-height: 0; padding-top: 0; padding-bottom: 0; }\n" + arrowCss);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), sheet,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    sheet_ = sheet;
    for (const char* item : {"2mp", "4mp", "40mp"}) combo_.append(item);
    combo_.set_active(0);
    combo_.set_size_request(122, height);
    fixed_.put(combo_, 3, 3);
    window_.add(fixed_);
    DrawArrowFromIconFile(combo_);
  }
  ~Combo() { Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), sheet_); }

  Gtk::ComboBox& Box() { return combo_; }

  // The pixels of the window's next frame (the first one the first time).
  std::vector<guint8> Frame() {
    EXPECT_TRUE(PumpUntilDrawn(combo_, [&] {
      if (window_.get_visible())
        window_.queue_draw();
      else
        window_.show_all();
    }));
    return PixbufRows(window_.get_pixbuf());
  }

 private:
  Glib::RefPtr<Gtk::CssProvider> sheet_;
  Gtk::OffscreenWindow window_;
  Gtk::Fixed fixed_;
  Gtk::ComboBoxText combo_;
};

TEST(DrawArrowFromIconFile, TheIconThemesPixelsWithoutReadingTheIconTheme) {
  EnsureGtk();
  const char* forced = std::getenv("GTK_THEME");
  if (forced == nullptr || *forced == '\0') GTEST_SKIP() << "run under GTK_THEME (see CMakeLists.txt)";
  struct Case {
    int height;
    const char* arrowCss;
    bool fromFile;
    bool sensitive = true;
  };
  const Case cases[] = {
      {23, "", true},  // the window's list: a box of 16 x 21
      {24, "", true},  // an even remainder
      {40, "", true},
      {23, "", true, false},  // greyed out
      // The arrow drawn smaller than the picture: GTK scales the icon.
      {23, "combobox arrow { min-width: 14px; }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + (c.sensitive ? " " : " greyed out ") + c.arrowCss);
    // Once read, the icon theme stays in memory: the first case tells.
    const bool readBefore = IconThemeRead();
    Combo combo(c.height, c.arrowCss);
    combo.Box().set_sensitive(c.sensitive);
    const std::vector<guint8> first = combo.Frame();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(ArrowDrawnFromIconFile(combo.Box()), c.fromFile);
    if (!c.fromFile) continue;
    if (!readBefore) EXPECT_FALSE(IconThemeRead()) << "the icon theme was read for the arrow";
    EXPECT_TRUE(combo.Frame() == first) << "the next frame differs from the first";
    DrawArrowFromIconTheme(combo.Box());
    EXPECT_FALSE(ArrowDrawnFromIconFile(combo.Box()));
    const std::vector<guint8> theme = combo.Frame();
    EXPECT_TRUE(IconThemeRead()) << "GTK does not find the arrow in the icon theme";
    EXPECT_TRUE(theme == first) << "the arrow from the file differs from the icon theme's under " << forced;
  }
}

TEST(DrawArrowFromIconFile, AnotherIconThemeGivesTheArrowBack) {
  EnsureGtk();
  const char* forced = std::getenv("GTK_THEME");
  if (forced == nullptr || *forced == '\0') GTEST_SKIP() << "run under GTK_THEME (see CMakeLists.txt)";
  Combo combo(23, "");
  combo.Frame();
  ASSERT_TRUE(ArrowDrawnFromIconFile(combo.Box()));
  GtkSettings* settings = gtk_settings_get_default();
  gchar* before = nullptr;
  g_object_get(settings, "gtk-icon-theme-name", &before, nullptr);
  g_object_set(settings, "gtk-icon-theme-name", "hicolor", nullptr);
  EXPECT_FALSE(ArrowDrawnFromIconFile(combo.Box()));
  g_object_set(settings, "gtk-icon-theme-name", before, nullptr);
  g_free(before);
  // Not taken again: the box the theme now gives it is GTK's to draw.
  combo.Frame();
  EXPECT_FALSE(ArrowDrawnFromIconFile(combo.Box()));
}

}  // namespace
}  // namespace pixharbor::test
