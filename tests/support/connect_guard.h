// A guard on every TCP connect() of the test process, for tests that name
// private and link-local addresses: nothing may ever go out to such an
// address, whatever the code under test does.
//
// Linking connect_guard.cpp into a test executable replaces the C library's
// connect() for the whole process (libcurl's calls included).  A connect to
// 127.0.0.1 (also as ::ffff:127.0.0.1) goes through unchanged.  Any other
// destination is recorded; a loopback one then goes through, any other is
// refused with ENETUNREACH, unless the test diverts: then every such
// connect goes to 127.0.0.1 at the diverted port instead, so that a test
// can let the program "reach" 10.0.0.1 while the bytes stay on loopback.
//
// It replaces getaddrinfo() too: a name other than "localhost" or a
// numeric address is recorded and not found, so that no lookup goes out to
// the system's name server either (tests name hosts through a resolver
// seam instead), unless it is a name of the machine's own /etc/hosts or of
// the test's names (ServeNames): those are answered with their addresses
// as the hosts file gives them, without asking anyone.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pixharbor::test {

// Every recorded destination so far, as "address port" ("10.0.0.1 80",
// "fe80::1 80"), in the order of the connect calls, and every refused
// lookup as "lookup NAME".
std::vector<std::string> GuardedConnects();
void ClearGuardedConnects();

// While it lives, destinations other than 127.0.0.1 go to 127.0.0.1:port.
class DivertConnects {
 public:
  explicit DivertConnects(int port);
  ~DivertConnects();
  DivertConnects(const DivertConnects&) = delete;
  DivertConnects& operator=(const DivertConnects&) = delete;
};

// While it lives, getaddrinfo() answers these names (lower-case) with
// their addresses (text form), as a hosts file of the test would, before
// the machine's own /etc/hosts.
class ServeNames {
 public:
  explicit ServeNames(std::map<std::string, std::vector<std::string>> names);
  ~ServeNames();
  ServeNames(const ServeNames&) = delete;
  ServeNames& operator=(const ServeNames&) = delete;
};

// While it lives, the first getaddrinfo() of `name` answers `first` and
// every later one `then`: a name whose owner changes its answer between two
// look-ups.
class ServeChangingName {
 public:
  ServeChangingName(std::string name, std::vector<std::string> first, std::vector<std::string> then);
  ~ServeChangingName();
  ServeChangingName(const ServeChangingName&) = delete;
  ServeChangingName& operator=(const ServeChangingName&) = delete;
};

// While it lives, getaddrinfo() of `name` gives no answer: the call waits
// until the object goes, then finds nothing.
class HoldLookups {
 public:
  explicit HoldLookups(std::string name);
  ~HoldLookups();
  HoldLookups(const HoldLookups&) = delete;
  HoldLookups& operator=(const HoldLookups&) = delete;
};

// The addresses /etc/hosts gives `name`; none when it names no such host.
std::vector<std::string> HostsFileAddresses(const std::string& name);

}  // namespace pixharbor::test
