// The progress bar's text colour: contrast by the accessibility
// guidelines' formula; needs no display.
#include "platform/ui/progress_bar.h"

#include <gtest/gtest.h>

namespace pixharbor {
namespace {

TEST(ProgressBarContrast, FollowsTheGuidelinesFormula) {
  struct Case {
    const char* a;
    const char* b;
    double contrast;
  };
  // Navy on white, navy on the seed's green, white on green, navy on the
  // dark themes' trough, black on white.
  for (const Case& c :
       {Case{"#000080", "#ffffff", 16.0}, Case{"#000080", "#008000", 3.12}, Case{"#ffffff", "#008000", 5.14},
        Case{"#000080", "#2d2d2d", 1.16}, Case{"#000000", "#ffffff", 21.0}})
    EXPECT_NEAR(ProgressBar::Contrast(Gdk::RGBA(c.a), Gdk::RGBA(c.b)), c.contrast, 0.01) << c.a << " on " << c.b;
  // Navy stays where it reads; on the green it gives way to white.
  EXPECT_EQ(ProgressBar::TextColourOn(Gdk::RGBA("#ffffff"), Gdk::RGBA("#000080")), Gdk::RGBA("#000080"));
  EXPECT_EQ(ProgressBar::TextColourOn(Gdk::RGBA("#008000"), Gdk::RGBA("#000080")), Gdk::RGBA("#ffffff"));
  EXPECT_EQ(ProgressBar::TextColourOn(Gdk::RGBA("#ffff00"), Gdk::RGBA("#ffffff")), Gdk::RGBA("#000000"));
}

}  // namespace
}  // namespace pixharbor
