// Which addresses count as the user's own machine or network.
#include "platform/net/network_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <optional>
#include <string>

namespace pixharbor {
namespace {

// Each text is judged alone through IsPrivateAddressText, so a row can be added or moved without
// touching the others. A new range needs its first and last address as true and the neighbours on
// both sides as false.
TEST(NetworkAddressTest, PrivateAndPublicRanges) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  const Case cases[] = {
      // IPv4, each range at its edges and just outside them.
      {"0.0.0.0", true},
      {"0.255.255.255", true},
      {"1.0.0.0", false},
      {"9.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.0", false},
      {"126.255.255.255", false},
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"128.0.0.0", false},
      {"169.253.255.255", false},
      {"169.254.0.0", true},
      {"169.254.169.254", true},
      {"169.255.0.0", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.167.255.255", false},
      {"192.168.0.0", true},
      {"192.168.255.255", true},
      {"192.169.0.0", false},
      {"8.8.8.8", false},
      {"203.0.113.7", false},
      // IPv6.
      {"::", true},
      {"::1", true},
      {"::2", true},  // carries 0.0.0.2
      {"fc00::", true},
      {"fd12:3456:789a::1", true},
      {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"fe00::", false},
      {"fe80::", true},
      {"fe80::1", true},
      {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"fec0::1", true},
      {"feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2a00:1450:4001:80b::200e", false},
      // IPv4 carried in IPv6: judged as the IPv4 address.
      {"::ffff:127.0.0.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:169.254.169.254", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},
      {"::8.8.8.8", false},
      {"64:ff9b::10.0.0.1", true},
      {"64:ff9b::8.8.8.8", false},
      {"0:0:0:0:0:fffe:7f00:1", false},  // not a mapped form
      {"::ffff:0:7f00:1", true},         // translated
      {"::ffff:0:10.1.2.3", true},
      {"::ffff:0:8.8.8.8", false},
      {"::ffff:1:7f00:1", false},  // neither mapped nor translated
      {"64:ff9b:1::7f00:1", true},
      {"64:ff9b:1::192.168.1.1", true},
      {"64:ff9b:1::8.8.8.8", false},
      {"64:ff9b:1:808:8:800::", true},  // the IPv4 elsewhere: not judged
      {"64:ff9b:2::8.8.8.8", false},
      {"2002:7f00:1::1", true},  // 6to4
      {"2002:c0a8:101::", true},
      {"2002:a9fe:a9fe:1::1", true},
      {"2002:808:808::1", false},
      {"2003:7f00:1::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Comparing with a filled optional keeps "public" apart from "not an address": a text that
    // failed to parse would give nullopt and fail the rows that expect false too.
    EXPECT_EQ(IsPrivateAddressText(c.address), std::optional<bool>(c.isPrivate));
  }
}

// Brackets, a zone, a trailing space or a missing part make the text no address. The answer must
// then be nullopt, since false would let a caller take it for a public address.
TEST(NetworkAddressTest, TextThatIsNoAddress) {
  for (const char* text :
       {"", "localhost", "10.0.0", "10.0.0.256", "[::1]", "fe80::1%lo", "1.2.3.4 ", "::ffff:1.2.3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsPrivateAddressText(text), std::nullopt);
  }
}

TEST(NetworkAddressTest, SocketAddressesOfOtherFamiliesOrCutShortCountAsPrivate) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  // A Unix socket has no IP address to judge, and the answer falls on the private side.
  EXPECT_TRUE(IsPrivateAddress(reinterpret_cast<const sockaddr*>(&local), sizeof local));
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(0x08080808);  // 8.8.8.8
  EXPECT_FALSE(IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in));
  EXPECT_TRUE(IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in - 1));
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_addr.s6_addr[0] = 0x20;  // 2000::
  EXPECT_FALSE(IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in6), sizeof in6));
  // The length has to be measured against the family: 16 bytes hold a whole sockaddr_in but only
  // part of the 28-byte sockaddr_in6 that the family announces.
  EXPECT_TRUE(IsPrivateAddress(reinterpret_cast<const sockaddr*>(&in6), sizeof(sockaddr_in)));
  // With no address there is no family to read, so this must be answered before the pointer is
  // followed.
  EXPECT_TRUE(IsPrivateAddress(nullptr, 0));
}

}  // namespace
}  // namespace pixharbor
