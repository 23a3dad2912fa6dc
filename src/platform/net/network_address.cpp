// The ranges of network addresses that do not lead to the internet.
#include "platform/net/network_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace pixharbor {
namespace {

bool IsPrivateIpv4(std::uint32_t address) {  // host byte order
  const auto in = [address](std::uint32_t network, int bits) {
    return (address >> (32 - bits)) == (network >> (32 - bits));
  };
  return in(0x00000000, 8) ||   // 0.0.0.0/8
         in(0x0A000000, 8) ||   // 10/8
         in(0x64400000, 10) ||  // 100.64/10
         in(0x7F000000, 8) ||   // 127/8
         in(0xA9FE0000, 16) ||  // 169.254/16
         in(0xAC100000, 12) ||  // 172.16/12
         in(0xC0A80000, 16);    // 192.168/16
}

std::uint32_t Ipv4At(const unsigned char* bytes) {
  // The first byte is the most significant, so the result is already in host order and needs no
  // ntohl. Widening before the shift keeps a byte of 128 or more out of the sign bit of int.
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

bool IsPrivateIpv6(const unsigned char (&b)[16]) {
  static constexpr unsigned char kZero[12] = {};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr unsigned char kTranslated[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xFF, 0x9B};
  static constexpr unsigned char kLocalNat64[6] = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
  // ::ffff:a.b.c.d reaches a.b.c.d, as does ::ffff:0:a.b.c.d (the
  // translated form of stateless translators); so does the deprecated
  // ::a.b.c.d where it is still routed, and 64:ff9b::a.b.c.d through a NAT64
  // gateway.  This also covers :: and ::1 (carried 0.0.0.0 and 0.0.0.1).
  if (std::memcmp(b, kZero, 12) == 0 || std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kTranslated, 12) == 0 ||
      std::memcmp(b, kNat64, 12) == 0)
    return IsPrivateIpv4(Ipv4At(b + 12));
  // 64:ff9b:1::/48 is for translators of one network, which may carry the
  // IPv4 address at any of several places: only the common one (the last
  // 32 bits, with zeros before them) can be judged, the rest count as
  // private.
  if (std::memcmp(b, kLocalNat64, 6) == 0) {
    static constexpr unsigned char kZeros[6] = {};
    return std::memcmp(b + 6, kZeros, 6) != 0 || IsPrivateIpv4(Ipv4At(b + 12));
  }
  // 6to4: 2002:a.b.c.d::/48 is reached through the relay at a.b.c.d.
  if (b[0] == 0x20 && b[1] == 0x02) return IsPrivateIpv4(Ipv4At(b + 2));
  if ((b[0] & 0xFE) == 0xFC) return true;                  // fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;  // fec0::/10
  return false;
}

}  // namespace

bool IsPrivateAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return true;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    // Copied out rather than read through a cast pointer, which could break alignment and aliasing
    // rules.
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return IsPrivateIpv4(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    unsigned char bytes[16];
    std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
    return IsPrivateIpv6(bytes);
  }
  return true;
}

std::optional<bool> IsPrivateAddressText(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  if (inet_pton(AF_INET, terminated.c_str(), &in.sin_addr) == 1)
    return IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in);
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, terminated.c_str(), &in6.sin6_addr) == 1)
    return IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
  return std::nullopt;
}

}  // namespace pixharbor
