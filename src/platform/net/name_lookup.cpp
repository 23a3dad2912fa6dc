// AddressesOfName over getaddrinfo.
#include "platform/net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace pixharbor {

std::vector<std::string> AddressesOfName(const std::string& name) {
  // No AI_ADDRCONFIG: it would drop the IPv6 addresses of a machine with
  // IPv6 on loopback alone, "ip6-localhost" among them.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof(sockaddr_in)) {
      bytes = &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr;
    } else if (at->ai_family == AF_INET6 && at->ai_addrlen >= sizeof(sockaddr_in6)) {
      bytes = &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr;
    }
    // An address of another family cannot be judged, and counts as private.
    std::string address = "?";
    if (bytes != nullptr && inet_ntop(at->ai_family, bytes, text, sizeof text) != nullptr) address = text;
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

}  // namespace pixharbor
