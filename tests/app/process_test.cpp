// The program as a process: it ends with status 0 whether the user clicks
// the exit button or closes the window.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/form_layout.h"
#include "x11_session.h"

extern char** environ;

namespace pixharbor {
namespace {

class ProgramProcess {
 public:
  explicit ProgramProcess(const char* path) {
    char* argv[] = {const_cast<char*>(path), nullptr};
    if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the process has ended within the time, or -1.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

TEST(ProgramProcess, TheExitButtonEndsTheProgramWithStatusZero) {
  ProgramProcess program(PIXHARBOR_EXECUTABLE);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v");
  ASSERT_TRUE(window.has_value()) << "the window did not appear";
  const auto origin = test::WindowOrigin(*window);
  const ControlPlace& exit = PlaceOf("Image2");
  test::ClickAt({origin.x + exit.left + exit.width / 2, origin.y + exit.top + exit.height / 2});
  EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(ProgramProcess, ClosingTheWindowEndsTheProgramWithStatusZero) {
  ProgramProcess program(PIXHARBOR_EXECUTABLE);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v");
  ASSERT_TRUE(window.has_value()) << "the window did not appear";
  test::SendCloseRequest(*window);
  EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
}  // namespace pixharbor
