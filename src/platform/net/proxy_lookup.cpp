// ProxyRoute from GIO's proxy resolver.  The resolver is asked about the
// scheme, host and port alone: that is all the proxy variables and GNOME's
// settings look at, and neither the path (which a proxy script has no need
// to see) nor any user name in the address leaves the program this way.
#include "platform/net/proxy_lookup.h"

#include <curl/curl.h>
#include <gio/gio.h>

#include <memory>

#include "platform/net/curl_handles.h"
#include "platform/net/observed_poll.h"
#include "platform/waits/wait_context.h"
#include "text/ascii_case.h"

namespace pixharbor {

std::string ProxyOriginOf(std::string_view address) {
  const UrlHandle url(curl_url());
  if (!url) return {};
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  CurlText scheme;
  CurlText host;
  CurlText port;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, scheme.Out(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, host.Out(), 0) != CURLUE_OK)
    return {};
  std::string origin = std::string(scheme.Get()) + "://" + host.Get();
  if (curl_url_get(url.get(), CURLUPART_PORT, port.Out(), 0) == CURLUE_OK) origin += std::string(":") + port.Get();
  return origin + "/";
}

namespace {

// The resolver's answer and its error, as GLib hands them out.
struct AnswersDeleter {
  void operator()(gchar** answers) const { g_strfreev(answers); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

ProxyRoute AskResolver(const std::string& origin) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  GError* failure = nullptr;
  const std::unique_ptr<gchar*, AnswersDeleter> answers(
      resolver != nullptr ? g_proxy_resolver_lookup(resolver, origin.c_str(), nullptr, &failure) : nullptr);
  const std::unique_ptr<GError, ErrorDeleter> error(failure);
  if (!answers) {
    ProxyRoute route;
    route.problem =
        std::string("the proxy settings give no answer") + (error ? ": " : "") + (error ? error->message : "");
    return route;
  }
  std::vector<std::string> list;
  for (gchar** p = answers.get(); *p != nullptr; ++p) list.emplace_back(*p);
  return ChooseProxy(list);
}

// Long enough for every lookup that needs no network.
constexpr int kQuietWaitMilliseconds = 50;

}  // namespace

ProxyRoute ChooseProxy(const std::vector<std::string>& answers) {
  // GIO's scheme names and libcurl's for the same kind of proxy.
  struct Kind {
    std::string_view gio;
    std::string_view curl;
  };
  static constexpr Kind kKinds[] = {
      {"http", "http"},      {"https", "https"},     {"socks", "socks5h"},
      {"socks5", "socks5h"}, {"socks4a", "socks4a"}, {"socks4", "socks4"},
  };
  for (const std::string& answer : answers) {
    if (answer == "direct://") return {true, {}, {}};
    const std::size_t colon = answer.find("://");
    if (colon == std::string::npos || colon + 3 == answer.size()) continue;
    const std::string scheme = LowerAscii(std::string_view(answer).substr(0, colon));
    for (const Kind& kind : kKinds) {
      if (scheme == kind.gio) return {true, std::string(kind.curl) + answer.substr(colon), {}};
    }
  }
  ProxyRoute route;
  route.problem = "no usable proxy among the " + std::to_string(answers.size()) + " the proxy settings give";
  return route;
}

std::string ProxyName(std::string_view proxy) {
  if (proxy.empty()) return {};
  const UrlHandle url(curl_url());
  const std::string text(proxy);
  CurlText host;
  CurlText port;
  if (url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_HOST, host.Out(), 0) == CURLUE_OK) {
    std::string name = host.Get();
    if (curl_url_get(url.get(), CURLUPART_PORT, port.Out(), 0) == CURLUE_OK) name += std::string(":") + port.Get();
    return name;
  }
  // What libcurl cannot read is shown as it was set, but never with the
  // password a user information part may hold.
  std::string_view rest = proxy;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::unique_ptr<PendingProxyRoute> StartProxyLookup(std::string_view address, ProxyAsker ask,
                                                    std::chrono::milliseconds bound) {
  std::string origin = ProxyOriginOf(address);
  if (origin.empty()) return std::make_unique<PendingProxyRoute>([] { return ProxyRoute{true, {}, {}}; }, bound);
  if (!ask) ask = AskResolver;
  return std::make_unique<PendingProxyRoute>([origin = std::move(origin), ask = std::move(ask)] { return ask(origin); },
                                             bound);
}

std::string ProxyUnansweredText(long long seconds) {
  return "the proxy configuration did not answer within " + std::to_string(seconds) + " s";
}

ProxyRoute LookUpProxy(std::string_view address, WaitContext* context, const ProxyAsker& ask,
                       std::chrono::milliseconds bound) {
  const std::unique_ptr<PendingProxyRoute> pending = StartProxyLookup(address, ask, bound);
  // Lookups that need no network are answered at once: those never
  // involve the context.
  if (!pending->Wait(kQuietWaitMilliseconds)) {
    ContextWait observed(context);
    WaitContext* observer = observed.Context();
    while (!pending->Get() && !pending->Overdue()) {
      if (WaitObserved(pending->Descriptor(), pending->Deadline(), observer)) {
        ProxyRoute route;
        route.problem = "abandoned by the wait context";
        return route;
      }
    }
  }
  if (std::optional<ProxyRoute> route = pending->Get()) return *route;
  ProxyRoute route;
  route.problem = ProxyUnansweredText(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
  return route;
}

}  // namespace pixharbor
