// HTTP client of the program: one object per request, over libcurl.
//
// The members mirror what the search and the downloads set and read:
// Protocol, UserAgent and Headers shape the request, Document and
// ResultCode hold the answer.  Each request goes out through the proxy the
// desktop sets for its address (proxy_lookup.h), or directly.  TLS is always
// verified against the system's trust store, redirects are followed (http
// and https only, never from https back to http, at most MaxRedirects), each
// hop is judged by the request's PeerRule before anything goes out for it
// and each address again as it is connected, and a
// request that connects for too long, receives nothing for too long,
// arrives too slowly, takes too long in all or grows past MaxBodyBytes
// fails as a whole, as does one that its wait context (wait_context.h)
// abandons.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_failure.h"
#include "platform/net/peer_check.h"

namespace pixharbor {

class ConnectionCache;
class LookupMemory;
class WaitContext;

class HttpSend {
 public:
  // Receives the body in pieces instead of Document; returns false to abort
  // the transfer (the request then fails).
  using BodySink = std::function<bool(std::string_view chunk)>;

  HttpSend();
  ~HttpSend();
  HttpSend(const HttpSend&) = delete;
  HttpSend& operator=(const HttpSend&) = delete;

  // HTTP version of the request line: "1.0", "1.1" (default) or "2"; any
  // other value fails the request before anything is sent.
  std::string Protocol = "1.1";
  // Sent as the User-Agent header; empty sends none.  A fresh client sends
  // "Pixharbor/" and the program's version, since many picture hosts refuse
  // requests without one.
  std::string UserAgent;
  // Further request header lines, "Name: value" each.
  std::vector<std::string> Headers;
  // Content codings asked for and decoded, as an Accept-Encoding value
  // ("gzip, deflate, br, zstd").  Empty (the default) asks for none
  // ("Accept-Encoding: identity") and decodes none: a coding sent anyway
  // reaches Document or the sink as the bytes that came.
  std::string ContentCodings;
  // Which peers the request may connect to (peer_check.h).
  PeerRule Peers = PeerRule::PageAddress;

  // The response body after HTTPMethod (unless a BodySink is set); empty
  // when no response came.
  std::string Document;
  // Status code of the last response (after redirects), 0 when none came;
  // kept when a transfer failed after its status line.
  long ResultCode = 0;

  // Bounds; the defaults are the program's.
  long ConnectTimeoutSeconds = 20;
  long StallTimeoutSeconds = 30;  // abandoned after this long without data
  // Abandoned when fewer than LowSpeedBytes (headers and body as sent)
  // arrive in one span of LowSpeedSeconds, the spans counted from the moment
  // the request went out.  Rules out a server that keeps the stall bound
  // from firing with a byte now and then.  0 seconds: no such rule.
  long LowSpeedSeconds = 60;
  std::uint64_t LowSpeedBytes = 1024;
  // The whole exchange, connecting and redirects included, however steady;
  // 0: no such bound.
  long TotalTimeoutSeconds = 600;
  // How long the desktop's proxy settings may take to name the proxy (an
  // automatic configuration script may have to be fetched first).
  long ProxyLookupSeconds = 20;
  std::uint64_t MaxBodyBytes = 64ull << 20;
  long MaxRedirects = 10;

  // Shares connections and TLS sessions with other clients of one run.  The
  // cache must outlive the request.
  void SetConnectionCache(ConnectionCache* cache) { cache_ = cache; }
  // What HTTPMethod serves while it waits on the network (nullptr, the
  // default: nothing, a plain blocking request).  The context must outlive
  // the request.
  void SetWaitContext(WaitContext* context) { context_ = context; }
  // Only the final response's body reaches the sink (the bodies of followed
  // redirects are skipped).  After a failed request the sink may have had
  // part of a body; its owner throws that away.
  void SetBodySink(BodySink sink) { sink_ = std::move(sink); }

  // Sends the request and waits for the whole answer.  True when a response
  // arrived in full (any status); false when the exchange failed, in which
  // case Document is empty.  The address is used as given except that bytes
  // which cannot stand in a request (blank, control bytes, bytes above 126)
  // are percent-encoded; an address holding a NUL byte fails.  While the
  // exchange waits on the network (or for the desktop's proxy), the
  // client's wait context, if it has one, gets its turn; once it says the
  // wait is abandoned, the request fails at once.
  bool HTTPMethod(std::string_view method, std::string_view url);

  // The request of HTTPMethod in steps, for a pool that runs the transfers
  // of several clients at once on one multi handle (transfer_pool.h).
  // Begin shapes the request as HTTPMethod does; each step then tells what
  // the request waits for:
  //   Transfer: Handle() (a CURL*, which this client owns) is to run on the
  //     multi handle; once it has ended and is taken out again, End takes
  //     libcurl's result code.
  //   Wait: an answer worked out on another thread (the desktop's proxy,
  //     the addresses of a host name) must come before anything goes out;
  //     WaitDescriptor() turns readable when it has, and Advance moves on
  //     then, and is to be called at least once a second meanwhile, for
  //     its bound (WaitDeadline()).
  //   Done: the request has ended; Succeeded() says what HTTPMethod would
  //     have returned.
  // A redirect is a further Wait or Transfer after End.  Begin's Done is a
  // request that failed before anything was sent (LastError says why).
  // Abandon drops a begun request (out of the multi handle first).  The
  // client's wait context plays no part: the pool serves its own.
  enum class Step { Transfer, Wait, Done };
  // `memory`: what the pool's requests have learnt before they went out
  // (lookup_memory.h), for this request to use and add to; it must outlive
  // the request.  Without one, the connection cache's is used, if any.
  Step Begin(std::string_view method, std::string_view url, LookupMemory* memory = nullptr);
  Step Advance();
  Step End(int curlResult);
  void Abandon();
  void* Handle() const;
  int WaitDescriptor() const;
  std::chrono::steady_clock::time_point WaitDeadline() const;
  bool Succeeded() const { return succeeded_; }

  // Human-readable reason of the last failure, for tests and diagnostics.
  const std::string& LastError() const { return lastError_; }
  // What kind of failure the last HTTPMethod ended in (None after a
  // success), and libcurl's result code for it (0 when the request failed
  // before libcurl ran it).
  HttpFailure LastFailure() const { return lastFailure_; }
  int LastCurlCode() const { return lastCurlCode_; }
  // The wait in seconds the last answer's Retry-After header asked for,
  // given as seconds or as a date (libcurl reads both); 0 when it gave none
  // or one that does not parse.  A date in the past may give less than 0,
  // a hostile value anything: the caller bounds it.
  long long LastRetryAfter() const { return lastRetryAfter_; }
  // The proxy the last request went through, as ProxyName (proxy_lookup.h)
  // words it; empty when it went directly.  And the status of the proxy's
  // answer to its CONNECT request, 0 when none came.
  const std::string& LastProxy() const { return lastProxy_; }
  long LastProxyAnswer() const { return lastProxyAnswer_; }

 private:
  struct Exchange;
  // Sets the options of the exchange's handle from the client's fields;
  // false when libcurl refused one.
  bool SetOptions(Exchange& exchange, const std::string& proxy) const;
  // Ends the request as failed: no exchange, no Document, and why.
  void Fail(HttpFailure kind, std::string reason);
  Step Finish(HttpFailure kind, std::string reason);
  // Judges the exchange's current hop before it goes out.
  Step StartHop(bool redirected);
  Step FollowRedirect(const char* next);

  ConnectionCache* cache_ = nullptr;
  WaitContext* context_ = nullptr;
  BodySink sink_;
  std::unique_ptr<Exchange> exchange_;
  std::string lastError_;
  HttpFailure lastFailure_ = HttpFailure::None;
  int lastCurlCode_ = 0;
  std::string lastProxy_;
  long lastProxyAnswer_ = 0;
  bool succeeded_ = false;
  long long lastRetryAfter_ = 0;
};

// Percent-encodes (%XX, upper-case hex) every byte of the address that
// cannot stand in a request line: control bytes, the blank, DEL and bytes
// above 126.  Everything else is kept as it is.
std::string EncodeRequestAddress(std::string_view url);

}  // namespace pixharbor
