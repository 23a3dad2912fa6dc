// The options of one request's easy handle, grouped by what they shape:
// the request itself, where it may lead, its limits, TLS, the proxy, the
// callbacks and the shared connections.  The peer check sets its own
// (peer_check.h).  Each group is true when libcurl took every option of
// it; a request with a group refused is not sent.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace pixharbor {

struct TransferState;

// libcurl's answers to a group of options: the group stands when libcurl
// took each one.
class OptionAnswers {
 public:
  void operator()(CURLcode answer) { taken_ = taken_ && answer == CURLE_OK; }
  bool AllTaken() const { return taken_; }

 private:
  bool taken_ = true;
};

// What the request itself is.  libcurl copies the texts but not the header
// list or the error buffer: those must outlive the transfer.
struct RequestShape {
  const char* address = nullptr;
  // "GET", "HEAD", or any other method, sent as it is.
  const char* method = nullptr;
  long httpVersion = CURL_HTTP_VERSION_1_1;
  // Null: no User-Agent header.
  const char* userAgent = nullptr;
  curl_slist* headers = nullptr;
  // The Accept-Encoding value; null: none asked for and none decoded.
  const char* contentCodings = nullptr;
  // CURL_ERROR_SIZE bytes for libcurl's reason of a failure.
  char* errorText = nullptr;
};
bool SetRequestOptions(CURL* easy, const RequestShape& request);

// http and https only.  Redirects are read but not followed by libcurl:
// the client follows them itself, each hop judged before it goes out.
bool SetRedirectOptions(CURL* easy);

// The connect time-out and the body's bound for a body of announced
// length; the client's other bounds are kept by the callbacks.
bool SetLimitOptions(CURL* easy, long connectTimeoutSeconds, std::uint64_t maxBodyBytes);

// The peer's certificate and name are always verified.
bool SetTlsOptions(CURL* easy);

// `proxy` as libcurl takes it; empty: directly.
bool SetProxyOptions(CURL* easy, const std::string& proxy);

// The callbacks of transfer_callbacks.h, all on `state`, which must outlive
// the transfer.
bool SetCallbackOptions(CURL* easy, TransferState& state);

// Connections, TLS sessions and names shared through `share`; null: none.
bool SetSharingOptions(CURL* easy, CURLSH* share);

}  // namespace pixharbor
