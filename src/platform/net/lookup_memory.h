// What the requests of one run have learnt before they go out, kept for the
// run's later requests: the proxy the desktop names for each origin, and the
// addresses each host name had here.  A run of many pictures from one host
// then asks the desktop's proxy settings and the resolver once, not once an
// address.  Addresses are kept for a minute, as libcurl keeps its own; a
// direct connection is judged again on the address it reaches.  Lives on the
// thread that runs the requests.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/proxy_lookup.h"

namespace pixharbor {

class LookupMemory {
 public:
  using Clock = std::chrono::steady_clock;

  // A usable route the settings gave for `origin` ("scheme://host[:port]/").
  std::optional<ProxyRoute> RouteFor(const std::string& origin) const;
  void RememberRoute(const std::string& origin, const ProxyRoute& route);

  // The addresses `name` had within the last minute.
  std::optional<std::vector<std::string>> AddressesOf(const std::string& name) const;
  void RememberAddresses(const std::string& name, const std::vector<std::string>& addresses);

 private:
  struct Addresses {
    std::vector<std::string> list;
    Clock::time_point learnt;
  };
  std::map<std::string, ProxyRoute> routes_;
  std::map<std::string, Addresses> addresses_;
};

}  // namespace pixharbor
