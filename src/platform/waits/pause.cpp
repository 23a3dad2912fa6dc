// The pause: an absolute monotonic deadline, slept towards without slack.
#include "platform/waits/pause.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pixharbor {

namespace {

// Sleeps until `end` of the monotonic clock, which the steady clock reads.
void SleepUntil(timespec end) {
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack > 1) ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // A signal handled meanwhile does not shorten the pause.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
  if (slack > 1) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

constexpr long kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

void Pause(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return;
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const long long total = static_cast<long long>(end.tv_nsec) + duration.count();
  end.tv_sec += static_cast<time_t>(total / kNanosecondsPerSecond);
  end.tv_nsec = static_cast<long>(total % kNanosecondsPerSecond);
  SleepUntil(end);
}

void PauseUntil(std::chrono::steady_clock::time_point end) {
  const long long since = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
  if (since <= 0) return;
  timespec at{};
  at.tv_sec = static_cast<time_t>(since / kNanosecondsPerSecond);
  at.tv_nsec = static_cast<long>(since % kNanosecondsPerSecond);
  SleepUntil(at);
}

}  // namespace pixharbor
