// Why an HTTP request failed, as a kind that callers can act on and word
// for the user (failures/failure_reason.h), beside libcurl's own code.
#pragma once

namespace pixharbor {

enum class HttpFailure {
  None,              // the answer arrived in full (any status)
  Unsendable,        // the request could not be made: a malformed address,
                     // an unknown protocol version, a set-up failure
  ProxyUnanswered,   // the desktop's proxy settings named no proxy within
                     // ProxyLookupSeconds
  NameNotFound,      // the host name could not be resolved
  Refused,           // the host could not be reached or refused the connection
  ProxyNotFound,     // the proxy's host name could not be resolved
  ProxyUnreachable,  // the proxy could not be reached or refused the connection
  ProxyRefused,      // the proxy did not connect to the host: it answered the
                     // CONNECT with another status than 2xx, or a SOCKS proxy
                     // reported a failure
  PrivateAddress,    // the client itself refused to connect, because the
                     // host's address is a private network address
  InsecureRedirect,  // the client refused a redirect from https to http
  UserInformation,   // the client refused an address with a user name or
                     // password in it
  ConnectTimeout,    // no connection within ConnectTimeoutSeconds
  Unanswered,        // connected and asked, but no byte of an answer within
                     // StallTimeoutSeconds
  Stalled,           // the answer stopped for StallTimeoutSeconds
  TooSlow,           // fewer than LowSpeedBytes in LowSpeedSeconds
  TotalTimeout,      // not complete within TotalTimeoutSeconds
  Tls,               // the secure connection failed (handshake, certificate
                     // problems other than the one below)
  Untrusted,         // the server's certificate is not vouched for by the
                     // trust store
  TooBig,            // the body is larger than MaxBodyBytes
  BodyRefused,       // the body sink refused a piece; its owner knows why
  Abandoned,         // the request's wait context gave the transfer up
  TooManyRedirects,  // more than MaxRedirects redirects
  ConnectionLost,    // the connection broke off, or what came back was no
                     // HTTP answer
  ClosedUnanswered,  // the server closed the connection without sending a
                     // byte of an answer
  Other,             // anything else; the libcurl code tells more (keep
                     // this kind the last)
};

// How many kinds there are, for the tests that walk them all.
inline constexpr int kHttpFailureKinds = static_cast<int>(HttpFailure::Other) + 1;

// The kind of a libcurl result code (a CURLcode) for a transfer that no
// callback of the client stopped.  CURLE_OK gives None.
HttpFailure FailureOfCurlCode(int code);

// The same for a transfer that went through a proxy, whose answer to the
// CONNECT request was `connectStatus` (0: none came).  libcurl connects to
// the proxy alone then, so a connection that could not be made is the
// proxy's; and a CONNECT answered with another status than 2xx is the
// proxy's refusal, whatever error libcurl reports for it.
HttpFailure FailureThroughProxy(int code, long connectStatus);

}  // namespace pixharbor
