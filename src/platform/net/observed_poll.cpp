#include "platform/net/observed_poll.h"

#include "platform/waits/transfer_observer.h"

namespace pixharbor {

namespace {

constexpr int kUnobservedWaitMilliseconds = 1000;

}  // namespace

CURLMcode PollObserved(CURLM* multi, TransferObserver* observer, bool* abandoned, int maxWaitMilliseconds) {
  *abandoned = false;
  curl_waitfd extra{};
  unsigned extraCount = 0;
  int waitMilliseconds = kUnobservedWaitMilliseconds;
  if (observer != nullptr) {
    extra.fd = observer->WakeDescriptor();
    extra.events = CURL_WAIT_POLLIN;
    if (extra.fd >= 0) extraCount = 1;
    waitMilliseconds = observer->MaxWaitMilliseconds();
  }
  if (maxWaitMilliseconds >= 0 && maxWaitMilliseconds < waitMilliseconds) waitMilliseconds = maxWaitMilliseconds;
  const CURLMcode status =
      curl_multi_poll(multi, extraCount > 0 ? &extra : nullptr, extraCount, waitMilliseconds, nullptr);
  if (status != CURLM_OK) return status;
  if (observer != nullptr) {
    observer->Wake();
    *abandoned = observer->Abandoned();
  }
  return status;
}

}  // namespace pixharbor
