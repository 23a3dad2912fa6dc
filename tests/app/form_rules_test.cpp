// The window's rules that need no window: the program folder's text, the
// layout factor that fits a work area, the progress bar's text, the style
// sheets under a locale with a decimal comma.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <string>

#include "app/Unit1.h"
#include "app/form_layout.h"
#include "app/form_style.h"
#include "locale_environment.h"
#include "platform/ui/style_sheet.h"

namespace pixharbor {
namespace {

TEST(FittedLayoutFactor, ShrinksToTheWorkAreaDownToTheLeastFactor) {
  struct Case {
    double factor;
    int width, height;
    double expected;
  };
  for (const Case& c : {Case{1.0, 1280, 1024, 1.0},   // fits
                        Case{1.0, 1366, 768, 0.928},  // 768 / 827, to a thousandth below
                        Case{1.0, 1280, 720, 0.870}, Case{1.0, 1024, 768, 0.928},
                        Case{1.0, 1366, 701, 0.86},                               // the least factor, then scrolling
                        Case{1.0, 800, 600, 0.86}, Case{1.5, 1280, 1024, 1.238},  // large text on an ordinary screen
                        Case{1.5, 3000, 3000, 1.5},                               // a large screen makes nothing larger
                        Case{0.8, 800, 600, 0.8},  // a factor already below the least stays
                        Case{1.0, 0, 0, 1.0}})     // no work area known
    EXPECT_DOUBLE_EQ(FittedLayoutFactor(c.factor, c.width, c.height), c.expected)
        << c.factor << " on " << c.width << "x" << c.height;
  // The window at the fitted factor fits.
  for (int height : {600, 700, 712, 720, 768, 1000})
    EXPECT_LE(Scaled(kFormHeight, FittedLayoutFactor(1.0, 4000, height)), std::max(height, 712)) << height;
}

TEST(ProgressText, CarriesPositionRangeAndPercentage) {
  EXPECT_EQ(ProgressText(37), "37 from [0-100] (37%)");
  EXPECT_EQ(ProgressText(0), "0 from [0-100] (0%)");
  EXPECT_EQ(ProgressText(100), "100 from [0-100] (100%)");
}

// GTK starts the program in the locale of its environment; under de_DE
// the C library writes 96.0 as "96,000000", and GTK refused a style sheet
// that held it (the program ended before its window was shown).
TEST(FormStyle, GtkReadsTheSheetsUnderADecimalCommaLocale) {
  Gtk::Main::init_gtkmm_internals();
  const test::ScopedNumericLocale comma("de_DE.UTF-8");
  if (!comma.Active()) GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine (localedef)";
  // The layout factors of 96, 120 and 144 dpi and of small screens.
  for (double factor : {1.0, 1.25, 1.5, 0.86, 0.917}) {
    SCOPED_TRACE(factor);
    const double dpi = 96.0 * factor;
    const std::string rule = ResolutionStyle(dpi);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadStyleSheet("the window's sizes and fonts", FormStyle(factor)));
    EXPECT_TRUE(LoadStyleSheet("the font resolution", rule));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no sheet refused";
    // GTK reads the number back the C way: exactly the resolution.
    const std::string prefix = "* { -gtk-dpi: ";
    ASSERT_EQ(rule.substr(0, prefix.size()), prefix);
    EXPECT_EQ(g_ascii_strtod(rule.c_str() + prefix.size(), nullptr), dpi) << rule;
  }
}

}  // namespace
}  // namespace pixharbor
