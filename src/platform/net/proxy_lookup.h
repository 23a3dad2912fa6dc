// The proxy a request is to take, as the desktop sets it: GIO's default
// proxy resolver answers for each address, from the proxy variables of the
// environment (http_proxy, https_proxy, no_proxy, ...) or, in a GNOME
// session, from GNOME's proxy settings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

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

// Asks GIO's default resolver about `address` and chooses from its answer.
// The lookup runs on a thread of its own.  Environment variables and
// GNOME's manual settings are answered within microseconds; a lookup that
// takes longer (an automatic configuration script fetched from the
// network) lets the transfer observer of the calling thread, if one is
// installed, take its turns meanwhile, as a transfer does, and is given up
// once the observer says the user wants to leave.
ProxyRoute LookUpProxy(std::string_view address);

// The same with another resolver in GIO's place, for tests: `ask` gets
// "scheme://host[:port]/" of the address and may be called on a thread of
// its own, which may outlive the call.
using ProxyAsker = std::function<ProxyRoute(const std::string& origin)>;
ProxyRoute LookUpProxy(std::string_view address, const ProxyAsker& ask);

}  // namespace pixharbor
