// The test process's own connect(): records, diverts or refuses every
// destination other than 127.0.0.1 before the C library sees it.
#include "connect_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pixharbor::test {
namespace {

// Covers every variable below except divertPort, which is atomic so that Guard can read it without
// the lock.
std::mutex guardMutex;
std::vector<std::string> recorded;
// Zero means no diversion.
std::atomic<int> divertPort{0};
std::map<std::string, std::vector<std::string>> servedNames;
// Empty means no lookup is held. ServedAddresses lowercases the name asked for but not the stored
// one, so names given to HoldLookups, ServeNames and ServeChangingName must be in lower case to
// match.
std::string heldName;
struct ChangingName {
  std::string name;
  std::vector<std::string> first;
  std::vector<std::string> then;
  bool asked = false;
} changing;
std::condition_variable heldReleased;

using ConnectCall = int (*)(int, const sockaddr*, socklen_t);

// RTLD_NEXT finds the definition after this one in the search order; calling connect by name would
// come straight back here. The static keeps the result of the first lookup, null if it failed.
ConnectCall RealConnect() {
  static const ConnectCall real = reinterpret_cast<ConnectCall>(dlsym(RTLD_NEXT, "connect"));
  return real;
}

// In host byte order, hence the ntohl before comparing and the htonl when writing it back.
constexpr std::uint32_t kLoopbackOne = 0x7F000001;  // 127.0.0.1

}  // namespace

std::vector<std::string> GuardedConnects() {
  std::lock_guard<std::mutex> lock(guardMutex);
  return recorded;
}

void ClearGuardedConnects() {
  std::lock_guard<std::mutex> lock(guardMutex);
  recorded.clear();
}

// The destructor sets zero rather than the earlier port, so diversions do not nest.
DivertConnects::DivertConnects(int port) { divertPort.store(port); }
DivertConnects::~DivertConnects() { divertPort.store(0); }

// Replaces the whole table. A name served with an empty list fails to resolve, and the hosts file
// is not asked about it.
ServeNames::ServeNames(std::map<std::string, std::vector<std::string>> names) {
  std::lock_guard<std::mutex> lock(guardMutex);
  servedNames = std::move(names);
}

ServeNames::~ServeNames() {
  std::lock_guard<std::mutex> lock(guardMutex);
  servedNames.clear();
}

ServeChangingName::ServeChangingName(std::string name, std::vector<std::string> first, std::vector<std::string> then) {
  std::lock_guard<std::mutex> lock(guardMutex);
  changing = ChangingName{std::move(name), std::move(first), std::move(then), false};
}

ServeChangingName::~ServeChangingName() {
  std::lock_guard<std::mutex> lock(guardMutex);
  changing = ChangingName{};
}

HoldLookups::HoldLookups(std::string name) {
  std::lock_guard<std::mutex> lock(guardMutex);
  heldName = std::move(name);
}

// The name is cleared under the lock so that a waiter cannot miss the change between its check and
// its sleep; notifying after the unlock lets woken threads take the mutex at once.
HoldLookups::~HoldLookups() {
  {
    std::lock_guard<std::mutex> lock(guardMutex);
    heldName.clear();
  }
  heldReleased.notify_all();
}

// Addresses come in file order, one for each matching alias. If the file cannot be opened, the
// loop never runs and the list is empty.
std::vector<std::string> HostsFileAddresses(const std::string& name) {
  std::string wanted = name;
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> addresses;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address;
    if (!(words >> address)) continue;
    for (std::string alias; words >> alias;) {
      for (char& c : alias) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (alias == wanted) addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace pixharbor::test

namespace pixharbor::test {
namespace {

void Record(std::string destination) {
  std::lock_guard<std::mutex> lock(guardMutex);
  recorded.push_back(std::move(destination));
}

int Guard(ConnectCall real, int fd, const sockaddr* address, socklen_t length) {
  const int port = divertPort.load();
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    // Works on a copy: the caller's address is const, and diverting rewrites host and port.
    std::memcpy(&in, address, sizeof in);
    const std::uint32_t host = ntohl(in.sin_addr.s_addr);
    if (host == kLoopbackOne) return real(fd, address, length);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    Record(std::string(text) + " " + std::to_string(ntohs(in.sin_port)));
    if (port != 0) {
      in.sin_addr.s_addr = htonl(kLoopbackOne);
      in.sin_port = htons(static_cast<std::uint16_t>(port));
      return real(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    }
    if ((host >> 24) == 127) return real(fd, address, length);
  } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    unsigned char bytes[16];
    std::memcpy(bytes, &in6.sin6_addr, sizeof bytes);
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    Record(std::string(text) + " " + std::to_string(ntohs(in6.sin6_port)));
    if (port != 0) {
      // ::ffff:127.0.0.1: an IPv6 socket reaches the IPv4 server there.
      std::memcpy(bytes, kMapped, sizeof kMapped);
      bytes[12] = 127;
      bytes[13] = 0;
      bytes[14] = 0;
      bytes[15] = 1;
      std::memcpy(&in6.sin6_addr, bytes, sizeof bytes);
      in6.sin6_port = htons(static_cast<std::uint16_t>(port));
      // A link-local destination may carry an interface index, which has no meaning for the mapped
      // loopback address.
      in6.sin6_scope_id = 0;
      return real(fd, reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
    }
    if (std::memcmp(bytes, kLoopback6, 16) == 0 || (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127))
      return real(fd, address, length);
  } else {
    // Local sockets and the like never leave the machine.
    return real(fd, address, length);
  }
  // The caller sees an ordinary network failure, and the real connect is never called.
  errno = ENETUNREACH;
  return -1;
}

}  // namespace
}  // namespace pixharbor::test

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  const pixharbor::test::ConnectCall real = pixharbor::test::RealConnect();
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  // Guard reads the address family at once, so a null address must not reach it.
  if (address == nullptr) return real(fd, address, length);
  return pixharbor::test::Guard(real, fd, address, length);
}

namespace pixharbor::test {
namespace {

using LookupCall = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// The addresses the test or /etc/hosts gives `name`; none for any other.
std::vector<std::string> ServedAddresses(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  {
    // A unique_lock, because the wait below has to release the mutex while it sleeps; other
    // lookups and connects go on meanwhile.
    std::unique_lock<std::mutex> lock(guardMutex);
    if (!heldName.empty() && key == heldName) {
      // The predicate guards against spurious wakeups. Once released, the lookup gets no
      // addresses, so getaddrinfo records it and reports an unknown name.
      heldReleased.wait(lock, [&key] { return heldName != key; });
      return {};
    }
    if (!changing.name.empty() && key == changing.name) {
      // Read before the flag is set, so exactly one lookup gets the first list, even with several
      // threads asking.
      const bool firstTime = !changing.asked;
      changing.asked = true;
      return firstTime ? changing.first : changing.then;
    }
    const auto found = servedNames.find(key);
    if (found != servedNames.end()) return found->second;
  }
  // Reached with the lock already released, so reading the file holds up no other thread.
  return HostsFileAddresses(key);
}

// The answer for `addresses`, each read as a numeric address (which asks
// no one), chained in their order.
int AnswerNumerically(LookupCall real, const std::vector<std::string>& addresses, const char* service,
                      const addrinfo* hints, addrinfo** result) {
  addrinfo numeric{};
  if (hints != nullptr) numeric = *hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* first = nullptr;
  // Points at the link to fill next. One address can yield several entries, one per socket type,
  // so the loop walks to the end of each chain before adding another.
  addrinfo** tail = &first;
  for (const std::string& address : addresses) {
    addrinfo* one = nullptr;
    // An address that does not fit the hints, such as an IPv6 one when AF_INET is asked for, is
    // skipped.
    if (real(address.c_str(), service, &numeric, &one) != 0 || one == nullptr) continue;
    *tail = one;
    while (*tail != nullptr) tail = &(*tail)->ai_next;
  }
  if (first == nullptr) return EAI_NONAME;
  *result = first;
  return 0;
}

}  // namespace
}  // namespace pixharbor::test

// Null nodes, "localhost" and numeric addresses go to the real call. Any other name is answered
// from ServedAddresses or refused, so no name server is asked.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  static const pixharbor::test::LookupCall real =
      reinterpret_cast<pixharbor::test::LookupCall>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (real == nullptr) return EAI_SYSTEM;
  if (node != nullptr && std::strcmp(node, "localhost") != 0) {
    unsigned char probe[sizeof(in6_addr)];
    // The buffer has the size of an IPv6 address, so it holds either form; only the return value
    // matters.
    if (inet_pton(AF_INET, node, probe) != 1 && inet_pton(AF_INET6, node, probe) != 1) {
      const std::vector<std::string> served = pixharbor::test::ServedAddresses(node);
      if (!served.empty()) return pixharbor::test::AnswerNumerically(real, served, service, hints, result);
      // The "lookup " prefix tells refused names apart from the "address port" entries of Guard in
      // the same list.
      pixharbor::test::Record(std::string("lookup ") + node);
      return EAI_NONAME;
    }
  }
  return real(node, service, hints, result);
}
