// Tests of the pause: it lasts at least as long as asked and not much
// longer, a handled signal does not cut it short, and the thread's timer
// slack is the same afterwards.
#include "platform/waits/pause.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pixharbor::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Pause, LastsAsLongAsAskedAndGivesTheTimerSlackBack) {
  const int original = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  struct Case {
    milliseconds duration;
    unsigned long slackNanoseconds;
  };
  for (const Case& c : {Case{milliseconds(0), 50'000}, Case{milliseconds(1), 50'000}, Case{milliseconds(10), 50'000},
                        Case{milliseconds(10), 1}, Case{milliseconds(25), 2'000'000}}) {
    SCOPED_TRACE(std::to_string(c.duration.count()) + " ms, slack " + std::to_string(c.slackNanoseconds) + " ns");
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, c.slackNanoseconds, 0, 0, 0), 0);
    const auto start = Clock::now();
    Pause(c.duration);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, c.duration);
    // A generous bound for a loaded machine: the pause does not run on.
    EXPECT_LT(elapsed, c.duration + milliseconds(200));
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), static_cast<int>(c.slackNanoseconds));
  }
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original), 0, 0, 0);
}

TEST(Pause, AHandledSignalDoesNotCutItShort) {
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no restart: the sleep call itself is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> started{false};
  std::thread signaller([&] {
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(5));
    pthread_kill(sleeper, SIGUSR1);
  });
  const auto start = Clock::now();
  started = true;
  Pause(milliseconds(40));
  const auto elapsed = Clock::now() - start;
  signaller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(elapsed, milliseconds(40));
}

}  // namespace
}  // namespace pixharbor::test
