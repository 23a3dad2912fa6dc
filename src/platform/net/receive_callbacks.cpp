// What arrives during a transfer: the body, into the document or the sink
// and within its bound, and the header lines, which count as activity.
#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/net/transfer_callbacks.h"

namespace pixharbor {

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* state) {
  auto* transfer = static_cast<TransferState*>(state);
  const std::size_t bytes = size * count;
  const std::uint64_t maxBodyBytes = transfer->bounds.maxBodyBytes;
  transfer->lastActivity = TransferClock::now();
  if (transfer->bodyFate == TransferState::BodyFate::Unknown) {
    // A redirect, as libcurl tells one: a 3xx status with a Location.
    long status = 0;
    curl_header* location = nullptr;
    const bool redirected = curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                            status >= 300 && status < 400 &&
                            curl_easy_header(transfer->handle, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK;
    transfer->bodyFate = redirected ? TransferState::BodyFate::Skip : TransferState::BodyFate::Take;
  }
  std::uint64_t& counted = transfer->bodyFate == TransferState::BodyFate::Skip ? transfer->skipped : transfer->received;
  if (bytes > maxBodyBytes - counted) {
    transfer->abortReason = "body larger than " + std::to_string(maxBodyBytes) + " bytes";
    transfer->abortKind = HttpFailure::TooBig;
    return CURL_WRITEFUNC_ERROR;
  }
  counted += bytes;
  if (transfer->bodyFate == TransferState::BodyFate::Skip) return bytes;
  if (*transfer->sink) {
    if (!(*transfer->sink)(std::string_view(data, bytes))) {
      transfer->abortReason = "body refused by its receiver";
      transfer->abortKind = HttpFailure::BodyRefused;
      return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
  }
  if (transfer->document->empty()) {
    // One allocation for a body of announced length saves the copies of
    // repeated growth on multi-megabyte pages.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<std::uint64_t>(announced) <= maxBodyBytes)
      transfer->document->reserve(static_cast<std::size_t>(announced));
  }
  transfer->document->append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* state) {
  auto* transfer = static_cast<TransferState*>(state);
  transfer->lastActivity = TransferClock::now();
  transfer->headerBytes += size * count;
  return size * count;
}

}  // namespace pixharbor
