// The pause: an absolute monotonic deadline, slept towards without slack.
#include "platform/waits/pause.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace pixharbor {

void Pause(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return;
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack > 1) ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  constexpr long kNanosecondsPerSecond = 1'000'000'000;
  const long long total = static_cast<long long>(end.tv_nsec) + duration.count();
  end.tv_sec += static_cast<time_t>(total / kNanosecondsPerSecond);
  end.tv_nsec = static_cast<long>(total % kNanosecondsPerSecond);
  // A signal handled meanwhile does not shorten the pause.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
  }
  if (slack > 1) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
}

}  // namespace pixharbor
