// Tests of the error report of the window's commands: an error of any kind
// that escapes a command is reported with its text, and none escapes the
// report.
#include "platform/ui/error_report.h"

#include <gio/gio.h>
#include <giomm/error.h>
#include <glibmm/convert.h>
#include <glibmm/fileutils.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtk_fixture.h"

namespace pixharbor::test {
namespace {

// Sends one thrown value after another through RunReportingErrors and compares what reaches a
// recording handler. The fixture installs that handler before each test; it appends every message
// to reports_, which the tests then read. A command that returns normally is checked as well. The
// environment is registered at namespace scope so that it is known before the tests start, as
// window_ is built anew for each one.
const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// A Glib exception of the program's own kind: no std::exception.
class OwnGlibException : public Glib::Exception {
 public:
  Glib::ustring what() const override { return "own glib exception"; }
};

class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorReportHandler([this](const std::string& message) { reports_.push_back(message); });
  }
  // The handler captures the fixture's address, so it is replaced before the fixture is destroyed;
  // a later report would otherwise push into a dead vector.
  void TearDown() override { SetErrorReportHandler({}); }

  Gtk::Window window_;
  std::vector<std::string> reports_;
};

TEST_F(ErrorReportTest, AnyErrorThatEscapesACommandIsReportedWithItsText) {
  struct Case {
    const char* label;
    std::function<void()> command;
    const char* report;
  };
  // The standard and Glib exceptions carry a text of their own, while the thrown int has none and
  // so expects the fixed "Unknown error".
  const Case cases[] = {
      {"std::exception", [] { throw std::invalid_argument("stoi"); }, "stoi"},
      {"Glib::Error of GIO, as a failed application start raises",
       [] { throw Gio::Error(Gio::Error::NOT_SUPPORTED, "Operation not supported"); }, "Operation not supported"},
      {"Glib::FileError", [] { throw Glib::FileError(Glib::FileError::NO_SUCH_ENTITY, "No such file"); },
       "No such file"},
      {"Glib::ConvertError",
       [] { throw Glib::ConvertError(Glib::ConvertError::ILLEGAL_SEQUENCE, "Invalid byte sequence"); },
       "Invalid byte sequence"},
      {"another Glib::Exception", [] { throw OwnGlibException(); }, "own glib exception"},
      {"something that is no exception", [] { throw 42; }, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reports_.clear();
    EXPECT_NO_THROW(RunReportingErrors(window_, c.command));
    // Comparing the whole vector also fails when a message is reported twice.
    EXPECT_EQ(reports_, std::vector<std::string>{c.report});
  }
}

TEST_F(ErrorReportTest, ACommandThatEndsWellIsNotReportedAndRunsOnce) {
  int runs = 0;
  RunReportingErrors(window_, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace pixharbor::test
