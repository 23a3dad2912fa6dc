// The addresses a host name has on this machine, as the system's resolver
// gives them (the hosts file, the local name server, ...): the answer the
// peer check judges a name by before anything goes out for it.
#pragma once

#include <string>
#include <vector>

namespace pixharbor {

// Every address of `name` (IPv4 and IPv6, whether or not this machine has
// an address of that family), in text form; none when the name does not
// resolve.  Blocks for as long as the resolver takes: call it off the
// window's thread.
std::vector<std::string> AddressesOfName(const std::string& name);

}  // namespace pixharbor
