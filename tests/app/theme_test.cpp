// The window under the desktop's themes (run under GTK_THEME=Adwaita,
// Adwaita:dark, HighContrast and HighContrastInverse, see CMakeLists.txt):
// the progress text keeps a contrast of at least 4.5:1 on what it is drawn
// on, measured on the pixels the X server shows; the size list's arrow is
// the icon theme's own drawing of it without the icon theme having been
// read.  The whole window is saved
// beside the test program as theme-<theme>.png for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "platform/ui/combo_arrow.h"
#include "process_memory.h"
#include "x11_session.h"

// Xlib comes after the gtkmm headers: its macros clash with theirs.
#include "focused_window.h"

namespace pixharbor {
namespace {

using test::PumpUntil;

std::string ThemeName() {
  const char* theme = std::getenv("GTK_THEME");
  return theme != nullptr && *theme != '\0' ? theme : "default";
}

struct Pixel {
  guint8 r, g, b;
  bool operator==(const Pixel&) const = default;
  Gdk::RGBA Colour() const {
    Gdk::RGBA colour;
    colour.set_rgba_u(r * 257, g * 257, b * 257);
    return colour;
  }
};

// The window with the keyboard focus, as the user sees it.
class ThemeTest : public test::FocusedWindowTest<TForm1> {
 protected:
  // Waits until the progress bar has been drawn again and the result has
  // reached the screen.
  void Redrawn() { Redrawn(form_->ProgressBar1); }

  // The same for `widget`.
  void Redrawn(Gtk::Widget& widget) {
    ASSERT_TRUE(test::PumpUntilDrawn(widget, [&] { widget.queue_draw(); }));
    // The frame is handed to the server after its widgets have drawn.
    PumpUntil([] { return !gtk_events_pending(); });
    gdk_display_sync(form_->get_display()->gobj());
  }

  // The pixels of a control as the server shows them, row by row.
  std::vector<Pixel> Screenshot(Gtk::Widget& widget, int& width, int& height) {
    int x = 0, y = 0;
    widget.translate_coordinates(*form_, 0, 0, x, y);
    width = widget.get_allocated_width();
    height = widget.get_allocated_height();
    auto shot = Gdk::Pixbuf::create(form_->get_window(), x, y, width, height);
    std::vector<Pixel> pixels;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        const guint8* p = shot->get_pixels() + row * shot->get_rowstride() + column * shot->get_n_channels();
        pixels.push_back({p[0], p[1], p[2]});
      }
    return pixels;
  }
};

TEST_F(ThemeTest, TheProgressTextStandsOutFromTheTroughAndFromTheBar) {
  TForm1& f = *form_;
  std::printf("%-22s %8s %-7s %7s %7s %9s %7s\n", "theme", "position", "under", "text", "ground", "contrast", "pixels");
  for (const int position : {0, 50, 100}) {
    f.SetProgressPosition(position);
    Redrawn();
    int width = 0, height = 0;
    const auto withText = Screenshot(f.ProgressBar1, width, height);
    // The same bar without its text: what each glyph pixel lies on.
    f.ProgressBar1.SetText("");
    Redrawn();
    const auto ground = Screenshot(f.ProgressBar1, width, height);
    f.SetProgressPosition(position);

    // Where the bar ends, as it is drawn inside the trough's frame.
    const double barEnd = 1 + (width - 2) * position / 100.0;
    struct Region {
      const char* name;
      double best = 0;  // contrast of the glyph pixel that stands out most
      Pixel text{}, under{};
      int readable = 0;  // glyph pixels at 4.5:1 or more
      int changed = 0;
    } regions[2] = {{"trough"}, {"bar"}};
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        const std::size_t i = static_cast<std::size_t>(row * width + column);
        if (withText[i] == ground[i]) continue;
        // The pixel beside the bar's end mixes both; it belongs to neither.
        if (column + 1 >= barEnd && column <= barEnd) continue;
        Region& region = regions[column < barEnd ? 1 : 0];
        const double contrast = ProgressBar::Contrast(withText[i].Colour(), ground[i].Colour());
        ++region.changed;
        if (contrast >= ProgressBar::kMinimumContrast) ++region.readable;
        if (contrast > region.best) {
          region.best = contrast;
          region.text = withText[i];
          region.under = ground[i];
        }
      }
    for (const Region& region : regions) {
      if (region.changed == 0) continue;
      std::printf("%-22s %7d%% %-7s #%02x%02x%02x #%02x%02x%02x %8.2f:1 %3d/%-3d\n", ThemeName().c_str(), position,
                  region.name, region.text.r, region.text.g, region.text.b, region.under.r, region.under.g,
                  region.under.b, region.best, region.readable, region.changed);
      EXPECT_GE(region.best, ProgressBar::kMinimumContrast) << position << "% over the " << region.name;
      // Not a few lucky pixels: the glyphs' cores, a stroke's worth at least
      // (the edges of small glyphs are blended with what lies under them).
      EXPECT_GE(region.readable, 20) << position << "% over the " << region.name;
    }
    // The text lies where the position says: over the trough at 0, over
    // the bar at 100, over both in the middle.
    EXPECT_EQ(regions[0].changed > 0, position < 100) << position;
    EXPECT_EQ(regions[1].changed > 0, position > 0) << position;
  }

  // The whole window, for a person to look at.
  f.SetProgressPosition(50);
  Redrawn();
  auto window = Gdk::Pixbuf::create(f.get_window(), 0, 0, f.get_allocated_width(), f.get_allocated_height());
  window->save("theme-" + ThemeName() + ".png", "png");
}

TEST_F(ThemeTest, TheSizeListsArrowIsTheIconThemesOwnWithoutReadingTheIconTheme) {
  TForm1& f = *form_;
  if (!ArrowDrawnFromIconFile(f.ComboBox1)) {
    GdkScreen* screen = gdk_screen_get_default();
    gchar* iconTheme = nullptr;
    g_object_get(gtk_settings_get_for_screen(screen), "gtk-icon-theme-name", &iconTheme, nullptr);
    const std::string name = iconTheme != nullptr ? iconTheme : "";
    g_free(iconTheme);
    ASSERT_NE(name, "Adwaita") << "the arrow is drawn by the icon theme under Adwaita";
    GTEST_SKIP() << "the icon theme is " << name << ", not Adwaita";
  }
  // The window as it starts: the arrow drawn from the file, the icon
  // theme's indexes never read.
  Redrawn(f.ComboBox1);
  int width = 0, height = 0;
  const auto fromFile = Screenshot(f.ComboBox1, width, height);
  EXPECT_FALSE(test::LibraryMapped("icon-theme.cache"));
  // The theme's own drawing of it.
  DrawArrowFromIconTheme(f.ComboBox1);
  EXPECT_FALSE(ArrowDrawnFromIconFile(f.ComboBox1));
  Redrawn(f.ComboBox1);
  const auto fromTheme = Screenshot(f.ComboBox1, width, height);
  EXPECT_TRUE(test::LibraryMapped("icon-theme.cache")) << "the theme no longer finds the arrow in the icon theme";
  EXPECT_TRUE(fromFile == fromTheme) << "the arrow differs from the icon theme's under " << ThemeName();
}

}  // namespace
}  // namespace pixharbor
