// The IPv4 loopback address 127.0.0.1 at a port, as bind() and connect()
// take it: the one address the tests' own servers and proxies listen on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace pixharbor::test {

// 127.0.0.1 at `port`; port 0 lets the kernel choose a free port on bind().
inline sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace pixharbor::test
