// The program as a process: it ends with status 0 whether the user clicks
// the exit button or closes the window.
#include <gtest/gtest.h>

#include "app/form_layout.h"
#include "program_process.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

TEST(ProgramProcess, TheExitButtonEndsTheProgramWithStatusZero) {
  ProgramProcess program(PIXHARBOR_EXECUTABLE);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v", program.Pid());
  ASSERT_TRUE(window.has_value()) << "the window did not appear";
  const auto origin = test::WindowOrigin(*window);
  const ControlPlace& exit = PlaceOf("Image2");
  test::ClickAt({origin.x + exit.left + exit.width / 2, origin.y + exit.top + exit.height / 2});
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(ProgramProcess, ClosingTheWindowEndsTheProgramWithStatusZero) {
  ProgramProcess program(PIXHARBOR_EXECUTABLE);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v", program.Pid());
  ASSERT_TRUE(window.has_value()) << "the window did not appear";
  test::SendCloseRequest(*window);
  EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
}  // namespace pixharbor
