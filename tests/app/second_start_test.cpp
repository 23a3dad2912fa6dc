// A second start of the program.  On the desktop's session bus it hands
// over to the first and ends, and the first window comes to the front with
// the keyboard focus; without a session bus it is a program of its own with
// a window of its own, as each start was before.
//
// Without a window manager, GTK gives a window the focus itself, so the
// focus is what shows here that the first window was brought forward; a
// launcher's startup notification, handed on by the later start, is ended
// by the first window.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "program_process.h"
#include "session_bus.h"
#include "temp_dir.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

constexpr const char* kTitle = "^Pixharbor v";

TEST(SecondStart, OnTheSessionBusBringsTheFirstWindowForward) {
  test::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  const EnvironmentChanges onBus{{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}};
  ProgramProcess first(PIXHARBOR_EXECUTABLE, onBus);
  ASSERT_TRUE(first.Started());
  const auto window = test::FindWindow(kTitle, first.Pid());
  ASSERT_TRUE(window.has_value()) << "the first window did not appear";

  // Started from a terminal, and from a launcher that gives it a startup
  // notification (DESKTOP_STARTUP_ID), which the first window then ends.
  struct Case {
    const char* name;
    std::optional<std::string> startupId;
  };
  const Case cases[] = {{"from a terminal", std::nullopt},
                        {"from a launcher", "pixharbor-second-start_TIME0"},
                        {"from a terminal again", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartupMessages startupMessages;
    test::FocusRootWindow();
    ASSERT_NE(test::FocusedWindow(), *window);
    EnvironmentChanges changes = onBus;
    changes.emplace_back("DESKTOP_STARTUP_ID", c.startupId);
    ProgramProcess later(PIXHARBOR_EXECUTABLE, changes);
    ASSERT_TRUE(later.Started());
    EXPECT_EQ(later.WaitForExit(), 0) << "the later start hands over and ends";
    EXPECT_TRUE(test::WaitForFocus(*window)) << "the first window has the focus";
    if (c.startupId) {
      EXPECT_TRUE(startupMessages.WaitFor("remove: ID=\"" + *c.startupId + "\"")) << "the startup sequence ends";
    }
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(test::VisibleWindows(kTitle), std::vector<unsigned long>{*window}) << "one window";
  }
  test::SendCloseRequest(*window);
  EXPECT_EQ(first.WaitForExit(), 0);
}

// Any program of the session can call the first start on the bus, with any
// arguments: nothing but coming forward is offered.  It has no actions,
// opens no files and takes no command line; odd platform data changes
// nothing.
TEST(SecondStart, OnTheSessionBusTheProgramOffersNothingButComingForward) {
  test::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  ProgramProcess program(PIXHARBOR_EXECUTABLE, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow(kTitle, program.Pid());
  ASSERT_TRUE(window.has_value()) << "the window did not appear";
  std::string objectPath = "/" PIXHARBOR_APP_ID;
  std::replace(objectPath.begin(), objectPath.end(), '.', '/');
  struct Call {
    const char* method;
    const char* arguments;
    const char* answer;  // the start of what gdbus prints
  };
  const char* const kNoSuchAction = "Error: GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: Unknown action";
  const char* const kNotSupported = "Error: GDBus.Error:org.freedesktop.DBus.Error.NotSupported";
  const Call calls[] = {
      {"org.gtk.Actions.List", "", "(@as [],)"},
      {"org.gtk.Actions.Activate", "quit '[]' '{}'", kNoSuchAction},
      {"org.freedesktop.Application.ActivateAction", "quit '[]' '{}'", kNoSuchAction},
      {"org.gtk.Application.Open", R"('["file:///etc/passwd"]' '' '{}')", kNotSupported},
      {"org.freedesktop.Application.Open", R"('["file:///etc/passwd"]' '{}')", kNotSupported},
      {"org.gtk.Application.CommandLine", R"(/org/gtk/Application/CommandLine "[b'--help']" '{}')", kNotSupported},
      // A startup id with a quote, a blank and a backslash, and a token that
      // is no text.
      {"org.gtk.Application.Activate", R"("{'desktop-startup-id': <'a \" b\\\\c'>, 'activation-token': <7>}")", "()"},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.method);
    const std::string answer = test::CommandOutput(
        "DBUS_SESSION_BUS_ADDRESS='" + bus.Address() + "' gdbus call --session --dest " + PIXHARBOR_APP_ID +
        " --object-path " + objectPath + " --method " + call.method + " " + call.arguments + " 2>&1");
    EXPECT_EQ(answer.substr(0, std::string(call.answer).size()), call.answer) << answer;
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(test::VisibleWindows(kTitle), std::vector<unsigned long>{*window}) << "one window";
  }
  test::SendCloseRequest(*window);
  EXPECT_EQ(program.WaitForExit(), 0);
}

// Another program holds the id on the bus and is no Pixharbor: the start
// cannot hand over to it, and is a program of its own instead of ending
// without a window.
TEST(SecondStart, WhenAnotherProgramHoldsTheIdItIsAProgramOfItsOwn) {
  test::SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
  GError* error = nullptr;
  GDBusConnection* squatter = g_dbus_connection_new_for_address_sync(
      bus.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(squatter, nullptr) << error->message;
  // DBUS_NAME_FLAG_DO_NOT_QUEUE; the answer 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
  GVariant* reply = g_dbus_connection_call_sync(
      squatter, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", PIXHARBOR_APP_ID, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;
  guint32 owner = 0;
  g_variant_get(reply, "(u)", &owner);
  g_variant_unref(reply);
  ASSERT_EQ(owner, 1u);

  ProgramProcess program(PIXHARBOR_EXECUTABLE, {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow(kTitle, program.Pid());
  EXPECT_TRUE(window.has_value()) << "the start has no window";
  if (window) test::SendCloseRequest(*window);
  EXPECT_EQ(program.WaitForExit(), 0);
  g_object_unref(squatter);
}

TEST(SecondStart, WithoutASessionBusIsAProgramOfItsOwn) {
  const test::TempDir empty;
  struct Case {
    const char* name;
    EnvironmentChanges changes;
  };
  const Case cases[] = {
      {"an address where no bus listens", {}},
      {"no address, no bus in the runtime folder and no dbus-launch to start one",
       {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"XDG_RUNTIME_DIR", empty.Path().string()},
        {"PATH", empty.Path().string()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramProcess first(PIXHARBOR_EXECUTABLE, c.changes);
    ASSERT_TRUE(first.Started());
    const auto firstWindow = test::FindWindow(kTitle, first.Pid());
    ASSERT_TRUE(firstWindow.has_value()) << "the first window did not appear";
    ProgramProcess second(PIXHARBOR_EXECUTABLE, c.changes);
    ASSERT_TRUE(second.Started());
    const auto secondWindow = test::FindWindow(kTitle, second.Pid());
    ASSERT_TRUE(secondWindow.has_value()) << "the second start has no window of its own";
    EXPECT_NE(*secondWindow, *firstWindow);
    EXPECT_TRUE(first.Running());
    test::SendCloseRequest(*secondWindow);
    EXPECT_EQ(second.WaitForExit(), 0);
    test::SendCloseRequest(*firstWindow);
    EXPECT_EQ(first.WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace pixharbor
