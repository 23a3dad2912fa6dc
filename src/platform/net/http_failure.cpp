// libcurl's result codes sorted into the kinds the program tells apart.
#include "platform/net/http_failure.h"

#include <curl/curl.h>

namespace pixharbor {

HttpFailure FailureOfCurlCode(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
      return HttpFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_FAILED_INIT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_OUT_OF_MEMORY:
      return HttpFailure::Unsendable;
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpFailure::NameNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::ProxyNotFound;
    // A SOCKS or HAProxy failure (the SOCKS proxy could not connect to the
    // host, or refused to).
    case CURLE_PROXY:
      return HttpFailure::ProxyRefused;
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::Refused;
    // The client refuses user information in addresses.
    case CURLE_LOGIN_DENIED:
      return HttpFailure::UserInformation;
    // The client sets no time-out of libcurl's but the connect time-out:
    // every other bound is its own and ends the transfer from a callback.
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::ConnectTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpFailure::Untrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::Tls;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::TooBig;
    case CURLE_WRITE_ERROR:
      return HttpFailure::BodyRefused;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::Abandoned;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::TooManyRedirects;
    case CURLE_GOT_NOTHING:
      return HttpFailure::ClosedUnanswered;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
      return HttpFailure::ConnectionLost;
    default:
      return HttpFailure::Other;
  }
}

HttpFailure FailureThroughProxy(int code, long connectStatus) {
  if (code == CURLE_OK) return HttpFailure::None;
  if (connectStatus != 0 && (connectStatus < 200 || connectStatus > 299)) return HttpFailure::ProxyRefused;
  const HttpFailure kind = FailureOfCurlCode(code);
  return kind == HttpFailure::Refused ? HttpFailure::ProxyUnreachable : kind;
}

}  // namespace pixharbor
