// libcurl's result codes sorted into the kinds the program tells apart.
#include "platform/net/http_failure.h"

#include <curl/curl.h>

namespace pixharbor {

namespace {

struct CodeKind {
  CURLcode code;
  HttpFailure kind;
};

// Every code that is not here is of the kind Other.
constexpr CodeKind kCodeKinds[] = {
    {CURLE_OK, HttpFailure::None},
    {CURLE_UNSUPPORTED_PROTOCOL, HttpFailure::Unsendable},
    {CURLE_URL_MALFORMAT, HttpFailure::Unsendable},
    {CURLE_NOT_BUILT_IN, HttpFailure::Unsendable},
    {CURLE_FAILED_INIT, HttpFailure::Unsendable},
    {CURLE_BAD_FUNCTION_ARGUMENT, HttpFailure::Unsendable},
    {CURLE_OUT_OF_MEMORY, HttpFailure::Unsendable},
    {CURLE_COULDNT_RESOLVE_HOST, HttpFailure::NameNotFound},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpFailure::ProxyNotFound},
    // A SOCKS or HAProxy failure (the SOCKS proxy could not connect to the
    // host, or refused to).
    {CURLE_PROXY, HttpFailure::ProxyRefused},
    {CURLE_COULDNT_CONNECT, HttpFailure::Refused},
    // The client refuses user information in addresses.
    {CURLE_LOGIN_DENIED, HttpFailure::UserInformation},
    // The client sets no time-out of libcurl's but the connect time-out:
    // every other bound is its own and ends the transfer from a callback.
    {CURLE_OPERATION_TIMEDOUT, HttpFailure::ConnectTimeout},
    {CURLE_PEER_FAILED_VERIFICATION, HttpFailure::Untrusted},
    {CURLE_SSL_CONNECT_ERROR, HttpFailure::Tls},
    {CURLE_SSL_CERTPROBLEM, HttpFailure::Tls},
    {CURLE_SSL_CIPHER, HttpFailure::Tls},
    {CURLE_SSL_CACERT_BADFILE, HttpFailure::Tls},
    {CURLE_SSL_ENGINE_NOTFOUND, HttpFailure::Tls},
    {CURLE_SSL_ENGINE_SETFAILED, HttpFailure::Tls},
    {CURLE_SSL_ENGINE_INITFAILED, HttpFailure::Tls},
    {CURLE_SSL_SHUTDOWN_FAILED, HttpFailure::Tls},
    {CURLE_SSL_CRL_BADFILE, HttpFailure::Tls},
    {CURLE_SSL_ISSUER_ERROR, HttpFailure::Tls},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, HttpFailure::Tls},
    {CURLE_SSL_INVALIDCERTSTATUS, HttpFailure::Tls},
    {CURLE_SSL_CLIENTCERT, HttpFailure::Tls},
    {CURLE_USE_SSL_FAILED, HttpFailure::Tls},
    {CURLE_FILESIZE_EXCEEDED, HttpFailure::TooBig},
    {CURLE_WRITE_ERROR, HttpFailure::BodyRefused},
    {CURLE_ABORTED_BY_CALLBACK, HttpFailure::Abandoned},
    {CURLE_TOO_MANY_REDIRECTS, HttpFailure::TooManyRedirects},
    {CURLE_GOT_NOTHING, HttpFailure::ClosedUnanswered},
    {CURLE_SEND_ERROR, HttpFailure::ConnectionLost},
    {CURLE_RECV_ERROR, HttpFailure::ConnectionLost},
    {CURLE_PARTIAL_FILE, HttpFailure::ConnectionLost},
    {CURLE_WEIRD_SERVER_REPLY, HttpFailure::ConnectionLost},
    {CURLE_HTTP2, HttpFailure::ConnectionLost},
    {CURLE_HTTP2_STREAM, HttpFailure::ConnectionLost},
    {CURLE_BAD_CONTENT_ENCODING, HttpFailure::ConnectionLost},
    {CURLE_HTTP3, HttpFailure::ConnectionLost},
};

}  // namespace

HttpFailure FailureOfCurlCode(int code) {
  for (const CodeKind& row : kCodeKinds)
    if (row.code == code) return row.kind;
  return HttpFailure::Other;
}

HttpFailure FailureThroughProxy(int code, long connectStatus) {
  if (code == CURLE_OK) return HttpFailure::None;
  if (connectStatus != 0 && (connectStatus < 200 || connectStatus > 299)) return HttpFailure::ProxyRefused;
  const HttpFailure kind = FailureOfCurlCode(code);
  return kind == HttpFailure::Refused ? HttpFailure::ProxyUnreachable : kind;
}

}  // namespace pixharbor
