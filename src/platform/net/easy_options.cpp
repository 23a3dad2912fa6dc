// The option groups of a request's easy handle.
#include "platform/net/easy_options.h"

#include <stdlib.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/net/peer_check.h"
#include "platform/net/transfer_callbacks.h"

namespace pixharbor {

bool SetRequestOptions(CURL* h, const RequestShape& request) {
  OptionAnswers set;
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request.errorText));
  set(curl_easy_setopt(h, CURLOPT_URL, request.address));
  // The address goes out as given: no dot-segment squashing.
  set(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
  set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, request.httpVersion));
  const std::string_view method = request.method;
  if (method == "GET") {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (method == "HEAD") {
    set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else {
    set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method));
  }
  if (request.userAgent != nullptr) set(curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, request.headers));
  // The decoded bytes count against the body's bound.
  if (request.contentCodings != nullptr) set(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, request.contentCodings));
  set(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, request.contentCodings != nullptr ? 1L : 0L));
  return set.AllTaken();
}

bool SetRedirectOptions(CURL* h) {
  OptionAnswers set;
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  return set.AllTaken();
}

bool SetLimitOptions(CURL* h, long connectTimeoutSeconds, std::uint64_t maxBodyBytes) {
  OptionAnswers set;
  // Time-outs without signals, as libcurl asks of a program with threads
  // (the proxy lookup runs on one of its own).
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds));
  // Refuses a body of announced length before any of it arrives; OnBody
  // counts the bytes of the others.
  const auto sizeLimit = static_cast<curl_off_t>(
      std::min<std::uint64_t>(maxBodyBytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())));
  set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, sizeLimit));
  return set.AllTaken();
}

bool SetTlsOptions(CURL* h) {
  OptionAnswers set;
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // libcurl has the system store compiled in and reads no environment; the
  // two standard OpenSSL variables are honoured so that a test can trust an
  // authority of its own without touching the system.
  if (const char* caFile = ::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0')
    set(curl_easy_setopt(h, CURLOPT_CAINFO, caFile));
  if (const char* caFolder = ::getenv("SSL_CERT_DIR"); caFolder != nullptr && *caFolder != '\0')
    set(curl_easy_setopt(h, CURLOPT_CAPATH, caFolder));
  return set.AllTaken();
}

bool SetProxyOptions(CURL* h, const std::string& proxy) {
  OptionAnswers set;
  // The desktop's proxy for the first address; the redirects the client
  // follows take the same way out.  GIO alone decides (no_proxy included), so libcurl's own
  // reading of the proxy variables is kept out with empty settings.
  set(curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOPROXY, ""));
  return set.AllTaken();
}

bool SetCallbackOptions(CURL* h, TransferState& state) {
  OptionAnswers set;
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &state));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &state));
  set(curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnRequestReady));
  set(curl_easy_setopt(h, CURLOPT_PREREQDATA, &state));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  return set.AllTaken();
}

bool SetSharingOptions(CURL* h, CURLSH* share) {
  if (share == nullptr) return true;
  return curl_easy_setopt(h, CURLOPT_SHARE, share) == CURLE_OK;
}

}  // namespace pixharbor
