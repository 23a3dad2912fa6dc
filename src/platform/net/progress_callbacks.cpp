// The clock of a transfer: when its request went out, and whether it has
// passed one of the client's time bounds.  libcurl's own low-speed limit
// would measure an average over several seconds and give up late, so the
// progress callback judges the transfer itself; since libcurl calls it
// about once a second even when nothing arrives, a silent server is
// noticed too.
#include <chrono>
#include <string>

#include "platform/net/peer_check.h"
#include "platform/net/transfer_callbacks.h"

namespace pixharbor {
namespace {

long long SecondsOf(TransferClock::duration duration) {
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// Stops the transfer for `reason`: the progress callback's non-zero answer.
int Abort(TransferState& transfer, std::string reason, HttpFailure kind) {
  transfer.abortReason = std::move(reason);
  transfer.abortKind = kind;
  return 1;
}

}  // namespace

int OnRequestReady(void* state, char* connectedAddress, char*, int, int) {
  auto* transfer = static_cast<TransferState*>(state);
  if (transfer->peers != nullptr && !transfer->peers->AllowsRequest(connectedAddress)) return CURL_PREREQFUNC_ABORT;
  // The spans of the low-speed rule count from the first request, not from
  // the start of connecting.
  if (!transfer->requestSent) {
    transfer->spanStart = TransferClock::now();
    transfer->spanStartBytes = transfer->headerBytes + transfer->bodyBytesSent;
  }
  transfer->requestSent = true;
  transfer->lastActivity = TransferClock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* state, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TransferState*>(state);
  const TransferBounds& bounds = transfer->bounds;
  const TransferClock::time_point now = TransferClock::now();
  if (bounds.totalLimit > TransferClock::duration::zero() && now - transfer->startedAt >= bounds.totalLimit)
    return Abort(*transfer, "not complete within " + std::to_string(SecondsOf(bounds.totalLimit)) + " s",
                 HttpFailure::TotalTimeout);
  if (!transfer->requestSent) return 0;
  if (downloaded != transfer->lastDownloaded) {
    // A followed redirect may start the count anew.
    transfer->bodyBytesSent += static_cast<std::uint64_t>(
        downloaded > transfer->lastDownloaded ? downloaded - transfer->lastDownloaded : downloaded);
    transfer->lastDownloaded = downloaded;
    transfer->lastActivity = now;
  }
  if (now - transfer->lastActivity >= bounds.stallLimit)
    return Abort(*transfer, "nothing received for " + std::to_string(SecondsOf(bounds.stallLimit)) + " s",
                 transfer->headerBytes == 0 ? HttpFailure::Unanswered : HttpFailure::Stalled);
  if (bounds.lowSpeedSpan > TransferClock::duration::zero() && now - transfer->spanStart >= bounds.lowSpeedSpan) {
    const std::uint64_t arrived = transfer->headerBytes + transfer->bodyBytesSent;
    if (arrived - transfer->spanStartBytes < bounds.lowSpeedBytes)
      return Abort(*transfer,
                   "fewer than " + std::to_string(bounds.lowSpeedBytes) + " bytes received in " +
                       std::to_string(SecondsOf(bounds.lowSpeedSpan)) + " s",
                   HttpFailure::TooSlow);
    transfer->spanStart = now;
    transfer->spanStartBytes = arrived;
  }
  return 0;
}

}  // namespace pixharbor
