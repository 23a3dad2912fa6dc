// The proxy a request is to take, as the desktop sets it: GIO's default
// proxy resolver answers for each address, from the proxy variables of the
// environment (http_proxy, https_proxy, no_proxy, ...) or, in a GNOME
// session, from GNOME's proxy settings.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/answer_off_thread.h"

namespace pixharbor {

class WaitContext;

struct ProxyRoute {
  // False when the resolver names no proxy the HTTP client can use, or
  // could not answer; the request then fails instead of going out directly
  // past a proxy the desktop asks for.
  bool usable = false;
  // The proxy as libcurl takes it ("http://host:port", "socks5h://...");
  // empty: connect directly.
  std::string proxy;
  // Why the route is not usable.
  std::string problem;
};

// Picks the first of the resolver's answers (proxy URIs in the order to
// try) that the HTTP client can use: "direct://" connects directly; http
// and https proxies are taken as they are (an https address goes through
// them with CONNECT); SOCKS proxies keep the host name for the proxy to
// resolve, as GIO's own SOCKS clients do, except SOCKS 4, which cannot
// carry a name.  Answers of other kinds are passed over.
ProxyRoute ChooseProxy(const std::vector<std::string>& answers);

// The proxy of a route as the user named it in the settings, for the
// reasons of failures: its host and, when the setting gives one, its port
// ("10.0.0.1:3128", "[::1]:8080", "proxy.example"), without the scheme and
// without any user name or password.  Empty for an empty route.
std::string ProxyName(std::string_view proxy);

// The resolver is given this long to answer, as long as connecting is:
// GNOME's automatic mode fetches a configuration script from the network,
// and a script address that never answers would hold the request for good.
inline constexpr std::chrono::seconds kProxyLookupBound{20};

// A lookup under way: its answer, once there, and its bound.
using PendingProxyRoute = AnswerOffThread<ProxyRoute>;

// Another resolver in GIO's place, for tests: `ask` gets
// "scheme://host[:port]/" of the address and is called on a thread of its
// own, which may outlive the lookup.
using ProxyAsker = std::function<ProxyRoute(const std::string& origin)>;

// What the resolver is asked about for `address`: "scheme://host[:port]/",
// or empty when libcurl cannot read the address.
std::string ProxyOriginOf(std::string_view address);

// Starts asking about `address` on a thread of its own: GIO's default
// resolver, or `ask`.  An address libcurl cannot read is not asked about:
// its answer is "directly", and the request then fails in libcurl with its
// own reason.
std::unique_ptr<PendingProxyRoute> StartProxyLookup(std::string_view address, ProxyAsker ask = {},
                                                    std::chrono::milliseconds bound = kProxyLookupBound);

// The reason of a lookup that did not answer within `seconds`.
std::string ProxyUnansweredText(long long seconds);

// A whole lookup, waited for: the answer comes on a thread of its own while
// `context` (nullptr: none) takes its turns, as during a transfer.  The
// lookup is given up once the context says the wait is abandoned, or once
// `bound` has passed.
ProxyRoute LookUpProxy(std::string_view address, WaitContext* context, const ProxyAsker& ask = {},
                       std::chrono::milliseconds bound = kProxyLookupBound);

}  // namespace pixharbor
