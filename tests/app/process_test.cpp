// The program as a process: it ends with status 0 whether the user clicks
// the exit button or closes the window, without a session bus and as the
// first start on one.
#include <gtest/gtest.h>

#include <memory>

#include "app/form_layout.h"
#include "program_process.h"
#include "session_bus.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

// Ends the program through its window, as the user would.
using Ending = void (*)(unsigned long window);

void ClickTheExitButton(unsigned long window) {
  const auto origin = test::WindowOrigin(window);
  const ControlPlace& exit = PlaceOf("Image2");
  test::ClickAt({origin.x + exit.left + exit.width / 2, origin.y + exit.top + exit.height / 2});
}

void CloseTheWindow(unsigned long window) { test::SendCloseRequest(window); }

void ExpectStatusZero(Ending end) {
  for (const bool onBus : {false, true}) {
    SCOPED_TRACE(onBus ? "on a session bus" : "without a session bus");
    std::unique_ptr<test::SessionBus> bus;
    EnvironmentChanges changes;
    if (onBus) {
      bus = std::make_unique<test::SessionBus>();
      ASSERT_FALSE(bus->Address().empty()) << "dbus-daemon did not start";
      changes.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus->Address());
    }
    ProgramProcess program(PIXHARBOR_EXECUTABLE, changes);
    ASSERT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(window.has_value()) << "the window did not appear";
    end(*window);
    EXPECT_EQ(program.WaitForExit(), 0);
  }
}

TEST(ProgramProcess, TheExitButtonEndsTheProgramWithStatusZero) { ExpectStatusZero(ClickTheExitButton); }

TEST(ProgramProcess, ClosingTheWindowEndsTheProgramWithStatusZero) { ExpectStatusZero(CloseTheWindow); }

}  // namespace
}  // namespace pixharbor
