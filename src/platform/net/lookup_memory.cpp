// LookupMemory: two small maps; a run meets few hosts.
#include "platform/net/lookup_memory.h"

namespace pixharbor {
namespace {

constexpr auto kAddressesKept = std::chrono::seconds(60);
// Beyond this many hosts a run forgets and starts again.
constexpr std::size_t kMostKept = 1024;

}  // namespace

std::optional<ProxyRoute> LookupMemory::RouteFor(const std::string& origin) const {
  const auto found = routes_.find(origin);
  if (found == routes_.end()) return std::nullopt;
  // Routes carry no age, so one holds until it is replaced or the map is cleared.
  return found->second;
}

void LookupMemory::RememberRoute(const std::string& origin, const ProxyRoute& route) {
  // An unusable route leaves any earlier one for the origin in place.
  if (!route.usable || origin.empty()) return;
  // Clearing before the insert caps the map at 1024, though updating a known origin in a full map
  // also drops the other 1023.
  if (routes_.size() >= kMostKept) routes_.clear();
  routes_[origin] = route;
}

std::optional<std::vector<std::string>> LookupMemory::AddressesOf(const std::string& name) const {
  const auto found = addresses_.find(name);
  // An entry exactly 60 seconds old is already stale; it stays in the map until overwritten or
  // cleared.
  if (found == addresses_.end() || Clock::now() - found->second.learnt >= kAddressesKept) return std::nullopt;
  return found->second.list;
}

void LookupMemory::RememberAddresses(const std::string& name, const std::vector<std::string>& addresses) {
  if (addresses_.size() >= kMostKept) addresses_.clear();
  // An empty list is kept too: for the next minute AddressesOf then returns an empty vector, not
  // nullopt.
  addresses_[name] = Addresses{addresses, Clock::now()};
}

}  // namespace pixharbor
