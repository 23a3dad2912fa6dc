// The program's style sheets: one GTK refuses is reported on standard error
// with GTK's reason and left out, and never ends the program; one it reads
// gives a provider and no report.  Needs no display.
#include "platform/ui/style_sheet.h"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <string>

namespace pixharbor::test {
namespace {

TEST(LoadStyleSheet, LeavesOutAndReportsWhatGtkRefuses) {
  // gtkmm's wrappers without a display.
  Gtk::Main::init_gtkmm_internals();
  struct Case {
    const char* css;
    bool read;
  };
  const Case cases[] = {
      {"entry { min-height: 0; padding-top: 0; }\n", true},
      {"* { -gtk-dpi: 120.5; }\n", true},
      // A number with a decimal comma, as printf writes one under de_DE.
      {"* { -gtk-dpi: 96,000000; }\n", false},
      {"entry { no-such-property: 1; }\n", false},
      {"entry { min-height: 0;\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    ::testing::internal::CaptureStderr();
    const auto provider = LoadStyleSheet("the test's sheet", c.css);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<bool>(provider), c.read);
    if (c.read) {
      EXPECT_EQ(report, "");
    } else {
      const std::string start = "pixharbor: the style sheet of the test's sheet is left out, GTK refused it: ";
      ASSERT_EQ(report.substr(0, start.size()), start);
      // GTK's own reason follows, on the same line.
      EXPECT_GT(report.size(), start.size() + 1);
      EXPECT_EQ(report.find('\n'), report.size() - 1);
    }
  }
}

}  // namespace
}  // namespace pixharbor::test
