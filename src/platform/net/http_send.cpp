// HttpSend over libcurl: one easy handle per request, shaped by the
// client's fields (easy_options.h) and bounded in time and size by its
// callbacks (transfer_callbacks.h), driven through a multi handle so that
// the client's wait context gets its turn while the request waits on the
// network.
#include "platform/net/http_send.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/connection_cache.h"
#include "platform/net/curl_handles.h"
#include "platform/net/easy_options.h"
#include "platform/net/lookup_memory.h"
#include "platform/net/name_lookup.h"
#include "platform/net/observed_poll.h"
#include "platform/net/peer_check.h"
#include "platform/net/proxy_lookup.h"
#include "platform/net/tls_support.h"
#include "platform/net/transfer_callbacks.h"
#include "platform/waits/wait_context.h"
#include "text/ascii_case.h"
#include "text/percent_encoding.h"

namespace pixharbor {
namespace {

// Waits on `multi` and performs it until its transfers have ended: false
// when the wait context abandoned them first.  `status` is libcurl's last
// answer.
bool DriveToEnd(CURLM* multi, WaitContext* observer, CURLMcode& status) {
  int running = 0;
  status = curl_multi_perform(multi, &running);
  while (status == CURLM_OK && running > 0) {
    bool abandoned = false;
    status = PollObserved(multi, observer, &abandoned);
    if (status != CURLM_OK) break;
    if (abandoned) return false;
    status = curl_multi_perform(multi, &running);
  }
  return true;
}

// The result of `easy` once `multi` has run it to its end.
CURLcode ResultOf(CURLM* multi, CURL* easy) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_RECV_ERROR;
}

// Runs one hop's transfer of `easy` to its end on `multi` and returns its
// result.  A transfer that the wait context abandons ends with the reason in
// the state's abortReason and its kind in abortKind.
CURLcode Perform(CURLM* multi, CURL* easy, TransferState& transfer, WaitContext* observer) {
  const MultiMembership member(multi, easy);
  if (!member.Added()) return CURLE_OUT_OF_MEMORY;
  CURLMcode status = CURLM_OK;
  if (!DriveToEnd(multi, observer, status)) {
    transfer.abortReason = "abandoned by the wait context";
    transfer.abortKind = HttpFailure::Abandoned;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  if (status != CURLM_OK) return status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
  return ResultOf(multi, easy);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// libcurl's HTTP version for the client's Protocol; none for a version it
// does not offer.
std::optional<long> HttpVersionOf(const std::string& protocol) {
  if (protocol == "1.0") return CURL_HTTP_VERSION_1_0;
  if (protocol == "1.1") return CURL_HTTP_VERSION_1_1;
  if (protocol == "2" || protocol == "2.0") return CURL_HTTP_VERSION_2TLS;
  return std::nullopt;
}

// Why a request of `method` to `url` cannot be made; none when it can.
std::optional<std::string> ProblemOfRequest(std::string_view method, std::string_view url,
                                            const std::string& protocol) {
  if (url.find('\0') != std::string_view::npos) return "address holds a NUL byte";
  if (method.empty()) return "no method";
  if (!HttpVersionOf(protocol)) return "unsupported protocol version \"" + protocol + "\"";
  return std::nullopt;
}

// The request's header lines into `list`; why not, when they cannot go.
std::optional<std::string> BuildHeaderList(const std::vector<std::string>& lines, bool decodesCodings, CurlList& list) {
  bool namesAcceptEncoding = false;
  for (const std::string& line : lines) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return "header line holds a line break or NUL";
    if (StartsWithNoCase(line, "accept-encoding:") || StartsWithNoCase(line, "accept-encoding;"))
      namesAcceptEncoding = true;
    if (!AppendToList(list, line.c_str())) return "out of memory";
  }
  // Without an Accept-Encoding header any coding counts as acceptable, so
  // a request that wants the stored bytes says "identity".  A coding sent
  // anyway is not decoded: a picture is judged on the bytes that came, and
  // no small body can unfold into a large file.
  if (!namesAcceptEncoding && !decodesCodings && !AppendToList(list, "Accept-Encoding: identity"))
    return "out of memory";
  return std::nullopt;
}

TransferBounds BoundsOf(const HttpSend& client) {
  TransferBounds bounds;
  bounds.maxBodyBytes = client.MaxBodyBytes;
  bounds.stallLimit = std::chrono::seconds(client.StallTimeoutSeconds);
  bounds.totalLimit = std::chrono::seconds(client.TotalTimeoutSeconds);
  bounds.lowSpeedSpan = std::chrono::seconds(client.LowSpeedSeconds);
  bounds.lowSpeedBytes = client.LowSpeedBytes;
  return bounds;
}

// The kind of failure of a transfer that libcurl ended with `result`: what
// the peer check refused comes first, then the client's own bounds, then
// libcurl's code.
HttpFailure KindOfFailure(CURLcode result, const PeerCheck& peers, const TransferState& transfer,
                          const std::string& address, bool throughProxy, long proxyAnswer) {
  if (peers.Refusal() == PeerCheck::Refused::PrivateAddress) return HttpFailure::PrivateAddress;
  if (peers.Refusal() == PeerCheck::Refused::Downgrade) return HttpFailure::InsecureRedirect;
  // Only a redirect can name a protocol the transfer does not take, and
  // from https that is all but https.
  if (result == CURLE_UNSUPPORTED_PROTOCOL && std::string_view(RedirectProtocolsFor(address)) == "https")
    return HttpFailure::InsecureRedirect;
  if (!transfer.abortReason.empty()) return transfer.abortKind;
  return throughProxy ? FailureThroughProxy(result, proxyAnswer) : FailureOfCurlCode(result);
}

// The reason of that failure in words, in the same order.
std::string ReasonOfFailure(CURLcode result, const PeerCheck& peers, const TransferState& transfer,
                            const char* errorText) {
  if (!peers.RefusalText().empty()) return peers.RefusalText();
  if (!transfer.abortReason.empty()) return transfer.abortReason;
  return errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
}

}  // namespace

// One request from Begin to its end: what libcurl reads while it runs, and
// what its hops wait for.
struct HttpSend::Exchange {
  EasyHandle easy;
  // Judges every hop and every address the transfer connects to; lives as
  // long as it.
  std::unique_ptr<PeerCheck> peers;
  CurlList headers;
  TransferState transfer;
  // The address of the first hop, and of the current one.
  std::string firstAddress;
  std::string address;
  std::string methodName;
  std::string proxyName;  // empty: connected directly
  char errorText[CURL_ERROR_SIZE] = {};
  // The desktop's proxy, until it has answered.
  std::unique_ptr<PendingProxyRoute> route;
  // The addresses of the current hop's host name, until they are known.
  std::unique_ptr<AnswerOffThread<std::vector<std::string>>> names;
  // The origin the proxy is asked about, and what earlier requests of the
  // run learnt (null: none).
  std::string origin;
  LookupMemory* memory = nullptr;
  long redirects = 0;
  // Whether the handle has its options (once the proxy is known).
  bool configured = false;
};

std::string EncodeRequestAddress(std::string_view url) { return PercentEncoded(url, PercentKeep::Printable); }

HttpSend::HttpSend() : UserAgent("Pixharbor/" PIXHARBOR_VERSION) { LoadTlsSupport(); }

HttpSend::~HttpSend() = default;

bool HttpSend::HTTPMethod(std::string_view method, std::string_view url) {
  Step step = Begin(method, url);
  if (step == Step::Done) return succeeded_;
  ContextWait observed(context_);
  WaitContext* observer = observed.Context();
  const MultiHandle multi(curl_multi_init());
  if (!multi) {
    Fail(HttpFailure::Unsendable, "no HTTP handle");
    return false;
  }
  while (step != Step::Done) {
    if (step == Step::Wait) {
      if (WaitObserved(WaitDescriptor(), WaitDeadline(), observer)) {
        Fail(HttpFailure::Abandoned, "abandoned by the wait context");
        return false;
      }
      step = Advance();
    } else {
      step = End(Perform(multi.get(), exchange_->easy.get(), exchange_->transfer, observer));
    }
  }
  return succeeded_;
}

HttpSend::Step HttpSend::Begin(std::string_view method, std::string_view url, LookupMemory* memory) {
  exchange_.reset();
  Document.clear();
  ResultCode = 0;
  lastError_.clear();
  lastFailure_ = HttpFailure::None;
  lastCurlCode_ = 0;
  succeeded_ = false;
  lastProxy_.clear();
  lastProxyAnswer_ = 0;
  lastRetryAfter_ = 0;
  // Until libcurl has run the request, a failure means it could not be made.
  auto unsendable = [this](std::string reason) { return Finish(HttpFailure::Unsendable, std::move(reason)); };

  if (std::optional<std::string> problem = ProblemOfRequest(method, url, Protocol)) return unsendable(*problem);
  if (!LoadTlsSupport()) return unsendable("the HTTP library could not be set up");

  exchange_ = std::make_unique<Exchange>();
  Exchange& exchange = *exchange_;
  exchange.easy.reset(curl_easy_init());
  if (!exchange.easy) return unsendable("no HTTP handle");
  if (std::optional<std::string> problem = BuildHeaderList(Headers, !ContentCodings.empty(), exchange.headers))
    return unsendable(*problem);

  TransferState& transfer = exchange.transfer;
  transfer.handle = exchange.easy.get();
  transfer.document = &Document;
  transfer.sink = &sink_;
  transfer.bounds = BoundsOf(*this);

  exchange.address = EncodeRequestAddress(url);
  exchange.firstAddress = exchange.address;
  exchange.methodName = std::string(method);
  exchange.memory = memory != nullptr ? memory : (cache_ != nullptr ? cache_->Memory() : nullptr);
  exchange.peers = std::make_unique<PeerCheck>(Peers);
  transfer.peers = exchange.peers.get();
  transfer.startedAt = TransferClock::now();
  // The first hop is judged before the desktop's proxy settings hear of
  // its address.
  return StartHop(false);
}

HttpSend::Step HttpSend::Advance() {
  if (!exchange_) return Step::Done;
  Exchange& exchange = *exchange_;
  // The whole exchange's bound holds while it waits, too.
  if (TotalTimeoutSeconds > 0 &&
      TransferClock::now() - exchange.transfer.startedAt >= std::chrono::seconds(TotalTimeoutSeconds))
    return Finish(HttpFailure::TotalTimeout, "not complete within " + std::to_string(TotalTimeoutSeconds) + " s");
  if (exchange.names) {
    const std::optional<std::vector<std::string>> addresses = exchange.names->Get();
    if (!addresses) {
      if (!exchange.names->Overdue()) return Step::Wait;
      return Finish(HttpFailure::ConnectTimeout, "the name " + exchange.peers->HopName() + " did not resolve within " +
                                                     std::to_string(ConnectTimeoutSeconds) + " s");
    }
    exchange.names.reset();
    if (exchange.memory != nullptr) exchange.memory->RememberAddresses(exchange.peers->HopName(), *addresses);
    if (!exchange.peers->JudgeAddresses(*addresses))
      return Finish(HttpFailure::PrivateAddress, exchange.peers->RefusalText());
  }
  if (!exchange.configured) {
    std::optional<ProxyRoute> route;
    if (!exchange.route) {
      exchange.origin = ProxyOriginOf(exchange.address);
      if (exchange.memory != nullptr) route = exchange.memory->RouteFor(exchange.origin);
      if (!route) exchange.route = StartProxyLookup(exchange.address, {}, std::chrono::seconds(ProxyLookupSeconds));
    }
    if (!route) {
      route = exchange.route->Get();
      if (!route) {
        if (!exchange.route->Overdue()) return Step::Wait;
        return Finish(HttpFailure::ProxyUnanswered, ProxyUnansweredText(ProxyLookupSeconds));
      }
      exchange.route.reset();
      if (exchange.memory != nullptr) exchange.memory->RememberRoute(exchange.origin, *route);
    }
    if (!route->usable) return Finish(HttpFailure::Unsendable, route->problem);
    exchange.proxyName = ProxyName(route->proxy);
    if (!route->proxy.empty()) exchange.peers->ThroughProxy();
    if (!SetOptions(exchange, route->proxy))
      return Finish(HttpFailure::Unsendable, "the HTTP library refused a setting");
    exchange.configured = true;
  }
  return Step::Transfer;
}

HttpSend::Step HttpSend::StartHop(bool redirected) {
  Exchange& exchange = *exchange_;
  PeerCheck& peers = *exchange.peers;
  switch (peers.JudgeHop(exchange.address, redirected)) {
    case PeerCheck::HopVerdict::Allowed:
      return Advance();
    case PeerCheck::HopVerdict::Refused:
      return Finish(peers.Refusal() == PeerCheck::Refused::Downgrade ? HttpFailure::InsecureRedirect
                                                                     : HttpFailure::PrivateAddress,
                    peers.RefusalText());
    case PeerCheck::HopVerdict::NeedsAddresses:
      break;
  }
  if (exchange.memory != nullptr) {
    if (const std::optional<std::vector<std::string>> known = exchange.memory->AddressesOf(peers.HopName())) {
      if (!peers.JudgeAddresses(*known)) return Finish(HttpFailure::PrivateAddress, peers.RefusalText());
      return Advance();
    }
  }
  // libcurl's own look-up is bounded alike.
  const long seconds = ConnectTimeoutSeconds > 0 ? ConnectTimeoutSeconds : 300;
  exchange.names = std::make_unique<AnswerOffThread<std::vector<std::string>>>(
      [name = peers.HopName()] { return AddressesOfName(name); }, std::chrono::seconds(seconds));
  return Advance();
}

HttpSend::Step HttpSend::FollowRedirect(const char* next) {
  Exchange& exchange = *exchange_;
  if (MaxRedirects >= 0 && exchange.redirects >= MaxRedirects) {
    lastCurlCode_ = CURLE_TOO_MANY_REDIRECTS;
    return Finish(HttpFailure::TooManyRedirects, "Maximum (" + std::to_string(MaxRedirects) + ") redirects followed");
  }
  ++exchange.redirects;
  exchange.address = next;
  if (curl_easy_setopt(exchange.easy.get(), CURLOPT_URL, exchange.address.c_str()) != CURLE_OK)
    return Finish(HttpFailure::Unsendable, "the HTTP library refused a setting");
  exchange.transfer.bodyFate = TransferState::BodyFate::Unknown;
  exchange.transfer.skipped = 0;
  return StartHop(true);
}

void* HttpSend::Handle() const { return exchange_ ? exchange_->easy.get() : nullptr; }

int HttpSend::WaitDescriptor() const {
  if (!exchange_) return -1;
  if (exchange_->route) return exchange_->route->Descriptor();
  if (exchange_->names) return exchange_->names->Descriptor();
  return -1;
}

std::chrono::steady_clock::time_point HttpSend::WaitDeadline() const {
  if (exchange_ && exchange_->route) return exchange_->route->Deadline();
  if (exchange_ && exchange_->names) return exchange_->names->Deadline();
  return std::chrono::steady_clock::now();
}

bool HttpSend::SetOptions(Exchange& exchange, const std::string& proxy) const {
  CURL* h = exchange.easy.get();
  RequestShape request;
  request.address = exchange.address.c_str();
  request.method = exchange.methodName.c_str();
  request.httpVersion = HttpVersionOf(Protocol).value_or(CURL_HTTP_VERSION_1_1);
  request.userAgent = UserAgent.empty() ? nullptr : UserAgent.c_str();
  request.headers = exchange.headers.get();
  request.contentCodings = ContentCodings.empty() ? nullptr : ContentCodings.c_str();
  request.errorText = exchange.errorText;
  auto* share = static_cast<CURLSH*>(cache_ != nullptr ? cache_->Handle() : nullptr);
  // A refused option leaves the handle unused, so the later groups need
  // not be set.
  return SetRequestOptions(h, request) && SetRedirectOptions(h) &&
         SetLimitOptions(h, ConnectTimeoutSeconds, MaxBodyBytes) && SetTlsOptions(h) && SetProxyOptions(h, proxy) &&
         SetCallbackOptions(h, exchange.transfer) && SetSharingOptions(h, share) && exchange.peers->Install(h);
}

HttpSend::Step HttpSend::End(int curlResult) {
  if (!exchange_) return Step::Done;
  Exchange& exchange = *exchange_;
  const auto result = static_cast<CURLcode>(curlResult);
  long status = 0;
  if (curl_easy_getinfo(exchange.easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) ResultCode = status;
  curl_off_t retryAfter = 0;
  if (curl_easy_getinfo(exchange.easy.get(), CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK)
    lastRetryAfter_ = static_cast<long long>(retryAfter);
  lastProxy_ = exchange.proxyName;
  long proxyAnswer = 0;
  if (!lastProxy_.empty() &&
      curl_easy_getinfo(exchange.easy.get(), CURLINFO_HTTP_CONNECTCODE, &proxyAnswer) == CURLE_OK)
    lastProxyAnswer_ = proxyAnswer;
  if (result == CURLE_OK) {
    // libcurl reads the redirect and leaves it to be followed: so each hop
    // is judged before anything goes out for it.
    char* next = nullptr;
    if (curl_easy_getinfo(exchange.easy.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr)
      return FollowRedirect(next);
    exchange_.reset();
    succeeded_ = true;
    return Step::Done;
  }
  lastCurlCode_ = result;
  Fail(KindOfFailure(result, *exchange.peers, exchange.transfer, exchange.firstAddress, !lastProxy_.empty(),
                     lastProxyAnswer_),
       ReasonOfFailure(result, *exchange.peers, exchange.transfer, exchange.errorText));
  return Step::Done;
}

void HttpSend::Abandon() { exchange_.reset(); }

HttpSend::Step HttpSend::Finish(HttpFailure kind, std::string reason) {
  Fail(kind, std::move(reason));
  return Step::Done;
}

void HttpSend::Fail(HttpFailure kind, std::string reason) {
  succeeded_ = false;
  // A partial body is no body: the callers judge what they received only
  // when it arrived whole.
  exchange_.reset();
  Document.clear();
  Document.shrink_to_fit();
  lastError_ = std::move(reason);
  lastFailure_ = kind;
}

}  // namespace pixharbor
