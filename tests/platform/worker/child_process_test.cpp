// Tests of the child process guard: a child it lets go of is killed and
// reaped (no zombie is left), one that ended by itself keeps its own
// ending, and a move hands the child on.
#include "platform/worker/child_process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace pixharbor::test {
namespace {

// A child that waits to be killed.
pid_t Sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// Whether `pid` is still a child of this process to be waited for (a
// reaped one is not).
bool StillToReap(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(ChildProcess, ADroppedGuardKillsAndReapsItsChild) {
  const pid_t pid = Sleeper();
  ASSERT_GT(pid, 0);
  { ChildProcess child(pid); }
  EXPECT_FALSE(StillToReap(pid));
  EXPECT_EQ(::kill(pid, 0), -1) << "the process is gone";
}

TEST(ChildProcess, KillAndReapTellsHowTheChildEnded) {
  const pid_t sleeper = Sleeper();
  ASSERT_GT(sleeper, 0);
  ChildProcess killed(sleeper);
  EXPECT_TRUE(killed.Held());
  const auto ending = killed.KillAndReap();
  ASSERT_TRUE(ending);
  EXPECT_TRUE(WIFSIGNALED(ending->status) && WTERMSIG(ending->status) == SIGKILL);
  EXPECT_FALSE(killed.Held());
  EXPECT_EQ(killed.Id(), -1);
  EXPECT_FALSE(killed.KillAndReap()) << "none is held any more";

  const pid_t quitter = ::fork();
  if (quitter == 0) ::_exit(3);
  ASSERT_GT(quitter, 0);
  // Until it is reaped, the child that ended stays to be waited for.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(quitter), &info, WEXITED | WNOWAIT), 0);
  ChildProcess ended(quitter);
  const auto own = ended.KillAndReap();
  ASSERT_TRUE(own);
  EXPECT_TRUE(WIFEXITED(own->status) && WEXITSTATUS(own->status) == 3) << "the signal came too late to count";
}

TEST(ChildProcess, AMoveHandsTheChildOn) {
  const pid_t pid = Sleeper();
  ASSERT_GT(pid, 0);
  ChildProcess first(pid);
  ChildProcess second(std::move(first));
  EXPECT_FALSE(first.Held());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_EQ(second.Id(), pid);
  EXPECT_TRUE(StillToReap(pid) || ::kill(pid, 0) == 0) << "the move left the child alone";

  const pid_t other = Sleeper();
  ASSERT_GT(other, 0);
  ChildProcess third(other);
  third = std::move(second);
  EXPECT_EQ(third.Id(), pid);
  EXPECT_FALSE(StillToReap(other)) << "the child moved over is killed and reaped";
  EXPECT_TRUE(third.KillAndReap());
}

}  // namespace
}  // namespace pixharbor::test
