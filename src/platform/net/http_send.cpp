// HttpSend over libcurl: one easy handle per request, shaped by the
// client's fields and bounded in time and size, driven through a multi
// handle so that the transfer observer of the thread gets its turn while the
// request waits on the network.
#include "platform/net/http_send.h"

#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include "platform/net/connection_cache.h"
#include "platform/net/curl_handles.h"
#include "platform/net/observed_poll.h"
#include "platform/net/peer_check.h"
#include "platform/net/proxy_lookup.h"
#include "platform/net/tls_support.h"
#include "platform/waits/transfer_observer.h"
#include "text/ascii_case.h"
#include "text/percent_encoding.h"

namespace pixharbor {
namespace {

// Runs the transfer of `easy` to its end and returns its result.  A
// transfer that the observer abandons ends with the reason in
// `abortReason` and its kind in `abortKind`.
CURLcode Perform(CURL* easy, std::string& abortReason, HttpFailure& abortKind) {
  const MultiHandle multiHandle(curl_multi_init());
  if (!multiHandle) return CURLE_OUT_OF_MEMORY;
  CURLM* multi = multiHandle.get();
  const MultiMembership member(multi, easy);
  if (!member.Added()) return CURLE_OUT_OF_MEMORY;

  TransferObserver* observer = ObserverForThisThread();
  ObservedTransfer observed(observer);
  int running = 0;
  CURLMcode status = curl_multi_perform(multi, &running);
  while (status == CURLM_OK && running > 0) {
    bool abandoned = false;
    status = PollObserved(multi, observer, &abandoned);
    if (status != CURLM_OK) break;
    if (abandoned) {
      abortReason = "abandoned by the transfer observer";
      abortKind = HttpFailure::Abandoned;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    status = curl_multi_perform(multi, &running);
  }
  if (status != CURLM_OK) return status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;

  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_RECV_ERROR;
}

using Clock = std::chrono::steady_clock;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// What the callbacks of one transfer share with HTTPMethod.
struct Transfer {
  CURL* handle = nullptr;
  std::string* document = nullptr;
  const HttpSend::BodySink* sink = nullptr;
  std::uint64_t maxBodyBytes = 0;
  std::uint64_t received = 0;
  Clock::duration stallLimit{};
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDownloaded = 0;
  bool requestSent = false;
  // The total bound, from the start of the exchange.
  Clock::time_point startedAt = Clock::now();
  Clock::duration totalLimit{};
  // The low-speed rule: bytes that came in so far (header lines, and the
  // body as sent), and where the current span began.
  Clock::duration lowSpeedSpan{};
  std::uint64_t lowSpeedBytes = 0;
  std::uint64_t headerBytes = 0;
  std::uint64_t bodyBytesSent = 0;
  Clock::time_point spanStart;
  std::uint64_t spanStartBytes = 0;
  // Why the transfer was stopped from a callback; empty when it was not.
  std::string abortReason;
  HttpFailure abortKind = HttpFailure::Other;
  PeerCheck* peers = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  transfer->lastActivity = Clock::now();
  if (bytes > transfer->maxBodyBytes - transfer->received) {
    transfer->abortReason = "body larger than " + std::to_string(transfer->maxBodyBytes) + " bytes";
    transfer->abortKind = HttpFailure::TooBig;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->received += bytes;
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
        announced > 0 && static_cast<std::uint64_t>(announced) <= transfer->maxBodyBytes)
      transfer->document->reserve(static_cast<std::size_t>(announced));
  }
  transfer->document->append(data, bytes);
  return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->lastActivity = Clock::now();
  transfer->headerBytes += size * count;
  return size * count;
}

// Called once a connection stands (or is reused), just before each request
// of the transfer, redirects included.  Until the first one, connecting is
// bounded by the connect time-out alone.
int OnRequestReady(void* user, char* connectedAddress, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->peers != nullptr && !transfer->peers->AllowsRequest(connectedAddress)) return CURL_PREREQFUNC_ABORT;
  if (!transfer->requestSent) {
    transfer->spanStart = Clock::now();
    transfer->spanStartBytes = transfer->headerBytes + transfer->bodyBytesSent;
  }
  transfer->requestSent = true;
  transfer->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

long long SecondsOf(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// libcurl calls this about once a second even when nothing arrives, which
// is what lets a silent server be noticed.  Its own low-speed limit would
// measure an average over several seconds and give up late.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (transfer->totalLimit > Clock::duration::zero() && now - transfer->startedAt >= transfer->totalLimit) {
    transfer->abortReason = "not complete within " + std::to_string(SecondsOf(transfer->totalLimit)) + " s";
    transfer->abortKind = HttpFailure::TotalTimeout;
    return 1;
  }
  if (!transfer->requestSent) return 0;
  if (downloaded != transfer->lastDownloaded) {
    // A followed redirect may start the count anew.
    transfer->bodyBytesSent += static_cast<std::uint64_t>(
        downloaded > transfer->lastDownloaded ? downloaded - transfer->lastDownloaded : downloaded);
    transfer->lastDownloaded = downloaded;
    transfer->lastActivity = now;
  }
  if (now - transfer->lastActivity >= transfer->stallLimit) {
    transfer->abortReason = "nothing received for " + std::to_string(SecondsOf(transfer->stallLimit)) + " s";
    transfer->abortKind = transfer->headerBytes == 0 ? HttpFailure::Unanswered : HttpFailure::Stalled;
    return 1;
  }
  if (transfer->lowSpeedSpan > Clock::duration::zero() && now - transfer->spanStart >= transfer->lowSpeedSpan) {
    const std::uint64_t arrived = transfer->headerBytes + transfer->bodyBytesSent;
    if (arrived - transfer->spanStartBytes < transfer->lowSpeedBytes) {
      transfer->abortReason = "fewer than " + std::to_string(transfer->lowSpeedBytes) + " bytes received in " +
                              std::to_string(SecondsOf(transfer->lowSpeedSpan)) + " s";
      transfer->abortKind = HttpFailure::TooSlow;
      return 1;
    }
    transfer->spanStart = now;
    transfer->spanStartBytes = arrived;
  }
  return 0;
}

bool HttpVersionOf(const std::string& protocol, long& version) {
  if (protocol == "1.0") {
    version = CURL_HTTP_VERSION_1_0;
  } else if (protocol == "1.1") {
    version = CURL_HTTP_VERSION_1_1;
  } else if (protocol == "2" || protocol == "2.0") {
    version = CURL_HTTP_VERSION_2TLS;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// One request between Begin and End: what libcurl reads while it runs.
struct HttpSend::Exchange {
  EasyHandle easy;
  // Judges every address the transfer connects to; lives as long as it.
  std::unique_ptr<PeerCheck> peers;
  CurlList headers;
  Transfer transfer;
  std::string address;
  std::string methodName;
  char errorText[CURL_ERROR_SIZE] = {};
};

std::string EncodeRequestAddress(std::string_view url) { return PercentEncoded(url, PercentKeep::Printable); }

HttpSend::HttpSend() : UserAgent("Pixharbor/" PIXHARBOR_VERSION) { LoadTlsSupport(); }

HttpSend::~HttpSend() = default;

bool HttpSend::HTTPMethod(std::string_view method, std::string_view url) {
  CURL* h = static_cast<CURL*>(Begin(method, url));
  if (h == nullptr) return false;
  Transfer& transfer = exchange_->transfer;
  return End(Perform(h, transfer.abortReason, transfer.abortKind));
}

void* HttpSend::Begin(std::string_view method, std::string_view url) {
  exchange_.reset();
  Document.clear();
  ResultCode = 0;
  lastError_.clear();
  lastFailure_ = HttpFailure::None;
  lastCurlCode_ = 0;
  // Until libcurl has run the request, a failure means it could not be made.
  const HttpFailure failure = HttpFailure::Unsendable;
  auto fail = [this, failure](std::string reason) -> void* {
    // A partial body is no body: the callers judge what they received only
    // when it arrived whole.
    exchange_.reset();
    Document.clear();
    Document.shrink_to_fit();
    lastError_ = std::move(reason);
    lastFailure_ = failure;
    return nullptr;
  };

  if (url.find('\0') != std::string_view::npos) return fail("address holds a NUL byte");
  if (method.empty()) return fail("no method");
  long httpVersion = 0;
  if (!HttpVersionOf(Protocol, httpVersion)) return fail("unsupported protocol version \"" + Protocol + "\"");
  if (!LoadTlsSupport()) return fail("the HTTP library could not be set up");

  exchange_ = std::make_unique<Exchange>();
  EasyHandle& easy = exchange_->easy;
  easy.reset(curl_easy_init());
  if (!easy) return fail("no HTTP handle");
  CURL* h = easy.get();

  CurlList& headers = exchange_->headers;
  bool namesAcceptEncoding = false;
  for (const std::string& line : Headers) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail("header line holds a line break or NUL");
    if (StartsWithNoCase(line, "accept-encoding:") || StartsWithNoCase(line, "accept-encoding;"))
      namesAcceptEncoding = true;
    if (!AppendToList(headers, line.c_str())) return fail("out of memory");
  }
  // Without an Accept-Encoding header any coding counts as acceptable, so
  // a request that wants the stored bytes says "identity".  A coding sent
  // anyway is not decoded: a picture is judged on the bytes that came, and
  // no small body can unfold into a large file.
  if (!namesAcceptEncoding && ContentCodings.empty() && !AppendToList(headers, "Accept-Encoding: identity"))
    return fail("out of memory");

  Transfer& transfer = exchange_->transfer;
  transfer.handle = h;
  transfer.document = &Document;
  transfer.sink = &sink_;
  transfer.maxBodyBytes = MaxBodyBytes;
  transfer.stallLimit = std::chrono::seconds(StallTimeoutSeconds);
  transfer.totalLimit = std::chrono::seconds(TotalTimeoutSeconds);
  transfer.lowSpeedSpan = std::chrono::seconds(LowSpeedSeconds);
  transfer.lowSpeedBytes = LowSpeedBytes;

  const std::string& address = exchange_->address = EncodeRequestAddress(url);
  const ProxyRoute route = LookUpProxy(address);
  if (!route.usable) return fail(route.problem);
  const std::string& methodName = exchange_->methodName = std::string(method);
  char* errorText = exchange_->errorText;
  const curl_off_t sizeLimit = static_cast<curl_off_t>(
      std::min<std::uint64_t>(MaxBodyBytes, static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())));

  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
  set(curl_easy_setopt(h, CURLOPT_URL, address.c_str()));
  // The address goes out as given: no dot-segment squashing.
  set(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocolsFor(address)));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaxRedirects));
  set(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, httpVersion));
  if (methodName == "GET") {
    set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (methodName == "HEAD") {
    set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else {
    set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, methodName.c_str()));
  }
  if (!UserAgent.empty()) set(curl_easy_setopt(h, CURLOPT_USERAGENT, UserAgent.c_str()));
  set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  // The decoded bytes count against MaxBodyBytes.
  if (!ContentCodings.empty()) set(curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, ContentCodings.c_str()));
  set(curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, ContentCodings.empty() ? 0L : 1L));
  // The desktop's proxy for the first address; followed redirects take the
  // same way out.  GIO alone decides (no_proxy included), so libcurl's own
  // reading of the proxy variables is kept out with empty settings.
  set(curl_easy_setopt(h, CURLOPT_PROXY, route.proxy.c_str()));
  set(curl_easy_setopt(h, CURLOPT_NOPROXY, ""));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));

  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // libcurl has the system store compiled in and reads no environment; the
  // two standard OpenSSL variables are honoured so that a test can trust an
  // authority of its own without touching the system.
  if (const char* caFile = ::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0')
    set(curl_easy_setopt(h, CURLOPT_CAINFO, caFile));
  if (const char* caFolder = ::getenv("SSL_CERT_DIR"); caFolder != nullptr && *caFolder != '\0')
    set(curl_easy_setopt(h, CURLOPT_CAPATH, caFolder));

  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds));
  // Refuses a body of announced length before any of it arrives; OnBody
  // counts the bytes of the others.
  set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, sizeLimit));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &OnRequestReady));
  set(curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  if (cache_ != nullptr && cache_->Handle() != nullptr) set(curl_easy_setopt(h, CURLOPT_SHARE, cache_->Handle()));
  exchange_->peers = std::make_unique<PeerCheck>(Peers);
  if (!route.proxy.empty()) exchange_->peers->ThroughProxy();
  transfer.peers = exchange_->peers.get();
  if (!ok || !transfer.peers->Install(h)) return fail("the HTTP library refused a setting");

  transfer.startedAt = Clock::now();
  return h;
}

bool HttpSend::End(int curlResult) {
  if (!exchange_) return false;
  std::unique_ptr<Exchange> exchange = std::move(exchange_);
  CURL* h = exchange->easy.get();
  const Transfer& transfer = exchange->transfer;
  const PeerCheck& peers = *exchange->peers;
  const std::string& address = exchange->address;
  const char* errorText = exchange->errorText;
  const auto result = static_cast<CURLcode>(curlResult);
  HttpFailure failure = HttpFailure::None;
  auto fail = [this, &failure](std::string reason) {
    Document.clear();
    Document.shrink_to_fit();
    lastError_ = std::move(reason);
    lastFailure_ = failure;
    return false;
  };
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) ResultCode = status;
  if (result != CURLE_OK) {
    lastCurlCode_ = result;
    failure = peers.Refusal() == PeerCheck::Refused::PrivateAddress ? HttpFailure::PrivateAddress
              : peers.Refusal() == PeerCheck::Refused::Downgrade    ? HttpFailure::InsecureRedirect
              // Only a redirect can name a protocol the transfer does not
              // take, and from https that is all but https.
              : result == CURLE_UNSUPPORTED_PROTOCOL && std::string_view(RedirectProtocolsFor(address)) == "https"
                  ? HttpFailure::InsecureRedirect
              : !transfer.abortReason.empty() ? transfer.abortKind
                                              : FailureOfCurlCode(result);
    if (!peers.RefusalText().empty()) return fail(peers.RefusalText());
    if (!transfer.abortReason.empty()) return fail(transfer.abortReason);
    return fail(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result)));
  }
  return true;
}

void HttpSend::Abandon() { exchange_.reset(); }

}  // namespace pixharbor
