// Which network addresses belong to the user's own machine or network, as
// opposed to the internet: the ones a page from the internet must not make
// the program reach.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string_view>

namespace pixharbor {

// True for an address of this machine or of a private network:
//   IPv4  0.0.0.0/8 (connecting there reaches this machine), 10/8,
//         100.64/10 (carrier-grade NAT, also used by overlay networks),
//         127/8, 169.254/16, 172.16/12, 192.168/16;
//   IPv6  :: and ::1, fc00::/7 (unique local), fe80::/10 (link-local),
//         fec0::/10 (the former site-local), and IPv4 addresses carried in
//         IPv6 (::ffff:a.b.c.d, ::ffff:0:a.b.c.d, ::a.b.c.d,
//         64:ff9b::a.b.c.d, 64:ff9b:1::a.b.c.d, 6to4's 2002:AABB:CCDD::/48),
//         judged as the IPv4 address they carry; the rest of 64:ff9b:1::/48,
//         where a network's own translator may carry it elsewhere, counts
//         as private.
// Anything that is neither IPv4 nor IPv6, or too short for its family,
// counts as private too: the question is whether it is safe to connect to,
// and no such address is.
bool IsPrivateAddress(const sockaddr* address, socklen_t length);

// The same for an address in text form ("10.0.0.1", "fe80::1"); nullopt
// when the text is no IPv4 or IPv6 address.
std::optional<bool> IsPrivateAddressText(std::string_view text);

}  // namespace pixharbor
