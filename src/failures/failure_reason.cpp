// How the client's, the picture test's and the folder's outcomes become
// reasons.
#include "failures/failure_reason.h"

#include "platform/files/folder_problem.h"
#include "platform/net/http_send.h"
#include "text/name_extension.h"

namespace pixharbor {

// Fills in just the facts that the sentence for this kind has placeholders for. The rest stay at
// their defaults, which matters because FailureReason's operator== compares every field.
FailureReason FetchFailureReason(const FetchFailure& failure, const HttpSend& bounds) {
  FailureReason reason;
  reason.kind = FailureKind::Fetch;
  reason.fetch = failure.kind;
  reason.libcurlCode = failure.libcurlCode;
  switch (failure.kind) {
    case HttpFailure::ProxyUnanswered:
      reason.seconds = bounds.ProxyLookupSeconds;
      break;
    case HttpFailure::ProxyNotFound:
    case HttpFailure::ProxyUnreachable:
      reason.proxy = failure.proxy;
      break;
    case HttpFailure::ProxyRefused:
      reason.proxy = failure.proxy;
      // Zero, when no answer to CONNECT came, picks the row without a status; 407 gives "the proxy
      // ... answered 407 instead of connecting to the host".
      reason.status = failure.proxyAnswer;
      break;
    case HttpFailure::ConnectTimeout:
      // Through a proxy the time runs until the tunnel to the host is open,
      // so the words name the proxy too.
      reason.seconds = bounds.ConnectTimeoutSeconds;
      // An empty proxy selects the wording that blames the host alone.
      reason.proxy = failure.proxy;
      break;
    case HttpFailure::Unanswered:
    case HttpFailure::Stalled:
      reason.seconds = bounds.StallTimeoutSeconds;
      break;
    case HttpFailure::TooSlow:
      reason.seconds = bounds.LowSpeedSeconds;
      reason.bytes = bounds.LowSpeedBytes;
      break;
    case HttpFailure::TotalTimeout:
      reason.seconds = bounds.TotalTimeoutSeconds;
      break;
    case HttpFailure::TooBig:
      reason.bytes = bounds.MaxBodyBytes;
      break;
    default:
      break;
  }
  return reason;
}

// Reads the client's last outcome, so call it before that client sends again or is released.
FailureReason FetchFailureReason(const HttpSend& client) {
  FetchFailure failure;
  failure.kind = client.LastFailure();
  failure.libcurlCode = client.LastCurlCode();
  failure.proxy = client.LastProxy();
  failure.proxyAnswer = client.LastProxyAnswer();
  return FetchFailureReason(failure, client);
}

// The status is tested first, so a 404 whose body is a real JPEG is still reported as HttpStatus.
FailureReason DroppedBodyReason(long status, std::string_view head, std::uint64_t size,
                                const std::string& nameForDecoder) {
  FailureReason reason;
  if (status >= 400) {
    reason.kind = FailureKind::HttpStatus;
    reason.status = status;
    return reason;
  }
  reason.kind = FailureKind::NotPicture;
  reason.content = ContentKindOf(head, size);
  // NotPictureCase compares this format with the extension's: a JPEG named .png is told as under
  // another name, one named .jpg as damaged.
  if (reason.content == ContentKind::Picture) reason.format = FormatOfSignature(head);
  reason.extension = std::string(NameExtension(nameForDecoder));
  return reason;
}

FailureReason SaveFailureReason(const std::string& folder, int error) {
  FailureReason reason;
  reason.kind = FailureKind::CannotSave;
  // Trimmed for the wording: "/x/y//" becomes "/x/y", while "/" alone stays.
  reason.folder = folder;
  while (reason.folder.size() > 1 && reason.folder.back() == '/') reason.folder.pop_back();
  const int problem = FolderProblem(reason.folder);
  // The folder's own problem outranks the failed step's errno; when both are 0, the sentence gives
  // no cause.
  reason.error = problem != 0 ? problem : error;
  return reason;
}

}  // namespace pixharbor
