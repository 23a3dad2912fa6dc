/*
 * Turns what a finished GET left in the client into at most one reason; the first matching test
 * decides.
 */
#include "search/search_failure.h"

#include "platform/net/http_send.h"

namespace pixharbor {

std::optional<FailureReason> SearchFailureReason(const HttpSend& client) {
  // Must come first: a failed exchange also leaves the body empty and would otherwise pass for
  // EmptyPage.
  if (client.LastFailure() != HttpFailure::None) return FetchFailureReason(client);
  FailureReason reason;
  // A 404 without a body gives HttpStatus with 404, not EmptyPage.
  if (client.ResultCode >= 400) {
    reason.kind = FailureKind::HttpStatus;
    reason.status = client.ResultCode;
    return reason;
  }
  if (client.Document.empty()) {
    reason.kind = FailureKind::EmptyPage;
    return reason;
  }
  return std::nullopt;
}

FailureReason NoAddressesReason() {
  FailureReason reason;
  reason.kind = FailureKind::NoAddresses;
  return reason;
}

}  // namespace pixharbor
