/*
 * Blocks the calling thread for a bounded time, then gives the wait context its turn and asks
 * whether it gave up. One function waits inside libcurl's poll, the other in plain poll(2).
 * Neither says what ended the wait, so callers must check for themselves.
 */
#include "platform/net/observed_poll.h"

#include <poll.h>

#include <algorithm>

#include "platform/waits/wait_context.h"

namespace pixharbor {

namespace {

constexpr int kUnobservedWaitMilliseconds = 1000;

}  // namespace

CURLMcode PollObserved(CURLM* multi, WaitContext* observer, bool* abandoned, const std::vector<int>& alsoReadable,
                       int maxWaitMilliseconds) {
  *abandoned = false;
  std::vector<curl_waitfd> extra;
  extra.reserve(alsoReadable.size() + 1);
  int waitMilliseconds = kUnobservedWaitMilliseconds;
  if (observer != nullptr) {
    if (observer->WakeDescriptor() >= 0) extra.push_back({observer->WakeDescriptor(), CURL_WAIT_POLLIN, 0});
    waitMilliseconds = observer->MaxWaitMilliseconds();
  }
  for (int fd : alsoReadable) {
    if (fd >= 0) extra.push_back({fd, CURL_WAIT_POLLIN, 0});
  }
  // The limit only shortens: 200 against 1000 waits 200 ms, and 0 returns at once.
  if (maxWaitMilliseconds >= 0 && maxWaitMilliseconds < waitMilliseconds) waitMilliseconds = maxWaitMilliseconds;
  const CURLMcode status = curl_multi_poll(multi, extra.empty() ? nullptr : extra.data(),
                                           static_cast<unsigned>(extra.size()), waitMilliseconds, nullptr);
  // A failed poll skips the context's turn and leaves *abandoned false.
  if (status != CURLM_OK) return status;
  if (observer != nullptr) {
    observer->Wake();
    *abandoned = observer->Abandoned();
  }
  return status;
}

bool WaitObserved(int descriptor, std::chrono::steady_clock::time_point deadline, WaitContext* observer) {
  // poll ignores negative descriptors, so the second slot may stay -1.
  pollfd fds[2] = {{descriptor, POLLIN, 0}, {-1, POLLIN, 0}};
  int waitMilliseconds = kUnobservedWaitMilliseconds;
  if (observer != nullptr) {
    fds[1].fd = observer->WakeDescriptor();
    waitMilliseconds = observer->MaxWaitMilliseconds();
  }
  // Rounded up, since 0.4 ms cut to 0 would make callers spin until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // A passed deadline, say -5, becomes 0; a negative timeout would block without end.
  waitMilliseconds = static_cast<int>(std::clamp<long long>(left, 0, waitMilliseconds));
  (void)::poll(fds, 2, waitMilliseconds);
  if (observer == nullptr) return false;
  observer->Wake();
  return observer->Abandoned();
}

}  // namespace pixharbor
