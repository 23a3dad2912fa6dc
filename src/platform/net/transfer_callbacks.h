// The callbacks libcurl makes during one request of the HTTP client, and
// what they share with the client.  The request's own bounds (the body's
// size, a silent server, a trickle, the whole exchange's time) are kept
// here rather than by libcurl's options, so that each one ends the
// transfer with a reason of its own.
//
// libcurl calls them on the thread that drives the transfer, from within
// curl_multi_perform, one at a time for one transfer, and never after the
// transfer ended.  A callback that stops the transfer writes why into
// `abortReason` and `abortKind` first, so that the client reports that
// reason instead of libcurl's bare code.
//
// By family: receive_callbacks.cpp takes what arrives (the body and the
// header lines), progress_callbacks.cpp keeps the clock (the request-ready
// and the progress callbacks).  The open-socket callback belongs to the
// peer check (peer_check.cpp).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/http_failure.h"
#include "platform/net/http_send.h"

namespace pixharbor {

class PeerCheck;

using TransferClock = std::chrono::steady_clock;

// The client's bounds of one transfer.
struct TransferBounds {
  std::uint64_t maxBodyBytes = 0;
  TransferClock::duration stallLimit{};
  // Zero: no such bound.
  TransferClock::duration totalLimit{};
  // The low-speed rule: at least `lowSpeedBytes` in each span of
  // `lowSpeedSpan`; a zero span: no such rule.
  TransferClock::duration lowSpeedSpan{};
  std::uint64_t lowSpeedBytes = 0;
};

// What the callbacks of one transfer share with the client.  It lives as
// long as the easy handle it is set on.
struct TransferState {
  CURL* handle = nullptr;
  // The body goes to the sink when it is set, else into the document.
  std::string* document = nullptr;
  const HttpSend::BodySink* sink = nullptr;
  // Judges the connection each request is about to go out on.
  PeerCheck* peers = nullptr;
  TransferBounds bounds;

  // Body bytes taken so far (after decoding).
  std::uint64_t received = 0;
  // Whether the current hop's body is taken: the body of a redirect, which
  // the client follows itself, is not.  Learnt at its first byte.
  enum class BodyFate { Unknown, Take, Skip } bodyFate = BodyFate::Unknown;
  // The bytes of the current hop's skipped body, within the body's bound.
  std::uint64_t skipped = 0;
  // When anything last arrived, or the request last went out.
  TransferClock::time_point lastActivity = TransferClock::now();
  // Until the first request went out, connecting is bounded by the connect
  // time-out alone.
  bool requestSent = false;
  // The start of the exchange, for the total bound.
  TransferClock::time_point startedAt = TransferClock::now();
  // Bytes that came in so far for the low-speed rule: header lines, and the
  // body as sent (before decoding), as libcurl counts it.
  std::uint64_t headerBytes = 0;
  std::uint64_t bodyBytesSent = 0;
  curl_off_t lastDownloaded = 0;
  // Where the current span of the low-speed rule began.
  TransferClock::time_point spanStart;
  std::uint64_t spanStartBytes = 0;

  // Why the transfer was stopped from a callback; empty when it was not.
  std::string abortReason;
  HttpFailure abortKind = HttpFailure::Other;
};

// CURLOPT_WRITEFUNCTION, with the TransferState as CURLOPT_WRITEDATA.
// libcurl passes each piece of each response's body as it arrives (decoded
// when a content coding was asked for); the body of a redirect is passed
// over: `size` is always 1, `count` bytes at `data`, at most
// CURL_MAX_WRITE_SIZE, not NUL-terminated, possibly none at all for an
// empty body.  Returns `count` when the piece was taken.  Anything else
// aborts the transfer with CURLE_WRITE_ERROR: CURL_WRITEFUNC_ERROR is
// returned for a body past the bound and for one the sink refuses.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* state);

// CURLOPT_HEADERFUNCTION, with the TransferState as CURLOPT_HEADERDATA.
// libcurl passes each complete header line of every response (those of
// followed redirects and of a proxy's answer to CONNECT too, and a chunked
// body's trailer), its line end included, not NUL-terminated: `size` is
// always 1, `count` bytes, at most CURL_MAX_HTTP_HEADER.  Returns `count`:
// a line is only counted, never refused (any other value would abort the
// transfer with CURLE_WRITE_ERROR).
std::size_t OnHeader(char* line, std::size_t size, std::size_t count, void* state);

// CURLOPT_PREREQFUNCTION, with the TransferState as CURLOPT_PREREQDATA.
// libcurl calls it once a connection stands or is reused (a proxy's
// tunnel included) and before each request goes out on it, redirects
// included; `connectedAddress` is the numeric address of the peer
// connected to (the proxy, when there is one).  CURL_PREREQFUNC_OK lets
// the request go; CURL_PREREQFUNC_ABORT, returned when the peer check
// refuses it, fails the transfer with CURLE_ABORTED_BY_CALLBACK.
int OnRequestReady(void* state, char* connectedAddress, char* localAddress, int remotePort, int localPort);

// CURLOPT_XFERINFOFUNCTION, with the TransferState as CURLOPT_XFERINFODATA
// (and CURLOPT_NOPROGRESS 0, without which libcurl never calls it).
// libcurl calls it often while data flows and about once a second while
// nothing does, as long as the multi handle is performed that often; the
// counts are of body bytes as received (before decoding), and a followed
// redirect may start them anew.  0 lets the transfer go on; any other value, returned when a
// bound is passed, aborts it with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* state, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded);

}  // namespace pixharbor
