// The peer check over libcurl's open-socket callback, which sees each
// address after name resolution and before anything is sent to it.
#include "platform/net/peer_check.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <idn2.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/net/easy_options.h"
#include "platform/net/network_address.h"
#include "text/ascii_case.h"

namespace pixharbor {
namespace {

std::atomic<SearchHostPlace> searchHostPlace{SearchHostPlace::Unknown};

// The test seams; `seamsSet` keeps the program's own requests off the lock.
std::atomic<bool> seamsSet{false};
std::mutex seamMutex;
std::vector<std::string> publicForTesting;
std::vector<std::string> resolveForTesting;

std::string AddressText(const sockaddr* address, socklen_t length) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
  }
  return text;
}

bool CountsAsPublicForTesting(const std::string& text) {
  if (!seamsSet.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(seamMutex);
  for (const std::string& address : publicForTesting)
    if (address == text) return true;
  return false;
}

// CURLOPT_OPENSOCKETFUNCTION, with the PeerCheck as CURLOPT_OPENSOCKETDATA.
// libcurl calls it in place of socket(2) for every connection it is about
// to make, with the address as resolved (the proxy's, when there is one):
// `address` names the family, type and protocol of the socket and the
// peer.  The socket returned becomes libcurl's, which closes it.
// CURL_SOCKET_BAD refuses the address: libcurl then fails the transfer with
// CURLE_COULDNT_CONNECT, and the check keeps its own reason.
curl_socket_t OnOpenSocket(void* check, curlsocktype, curl_sockaddr* address) {
  auto* peers = static_cast<PeerCheck*>(check);
  if (!peers->AllowsPeer(&address->addr, address->addrlen)) return CURL_SOCKET_BAD;
  // Close-on-exec, unlike libcurl's own: the picture worker is started
  // while connections of the run stand open.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The scheme, host and port of an address as libcurl reads it for a
// transfer (the same parser, with the flags of its own reading): an IPv4
// address in any spelling comes out dotted, an IPv6 one without its zone,
// an international name in its ASCII form.  The host loses the brackets of
// an IPv6 address, its case and any final dots (libcurl resolves the name
// without them).  None when libcurl cannot read the address.
struct HostOfAddress {
  std::string scheme;
  std::string host;
  std::string port;
};

// libidn2, loaded at the first international host name: the window's
// start would otherwise map it and the large Unicode library it brings,
// for names that few addresses have.  Its two functions; null when the
// library or one of them is missing.
struct IdnApi {
  decltype(&idn2_lookup_ul) lookup;
  decltype(&idn2_free) free;
};

const IdnApi* Idn() {
  static std::once_flag once;
  static IdnApi api{};
  static bool loaded = false;
  std::call_once(once, [] {
    // Never closed: libcurl, once loaded, holds the same library.
    void* library = dlopen(PIXHARBOR_IDN2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    api.lookup = reinterpret_cast<decltype(api.lookup)>(dlsym(library, "idn2_lookup_ul"));
    api.free = reinterpret_cast<decltype(api.free)>(dlsym(library, "idn2_free"));
    loaded = api.lookup != nullptr && api.free != nullptr;
  });
  return loaded ? &api : nullptr;
}

// The ASCII form of a host name, as libcurl's transfers make it (libcurl
// 7.88's parser gives none: CURLU_PUNYCODE fails on every international
// name).  The same conversion with the same flags, in the same locale;
// none when it fails, as libcurl's then fails the transfer.
std::optional<std::string> AsciiHostName(const char* name) {
  bool ascii = true;
  for (const char* p = name; *p != '\0'; ++p) ascii = ascii && (static_cast<unsigned char>(*p) & 0x80) == 0;
  if (ascii) return std::string(name);
  const IdnApi* idn = Idn();
  if (idn == nullptr) return std::nullopt;
  char* converted = nullptr;
  int answer = idn->lookup(name, &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (answer != IDN2_OK) answer = idn->lookup(name, &converted, IDN2_TRANSITIONAL);
  if (answer != IDN2_OK || converted == nullptr) return std::nullopt;
  std::string result(converted);
  idn->free(converted);
  return result;
}

std::optional<HostOfAddress> ReadHost(std::string_view address) {
  const UrlHandle parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(address);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
    return std::nullopt;
  CurlText scheme;
  CurlText host;
  CurlText port;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, scheme.Out(), 0) != CURLUE_OK || scheme.Get() == nullptr ||
      curl_url_get(parsed.get(), CURLUPART_HOST, host.Out(), 0) != CURLUE_OK || host.Get() == nullptr ||
      curl_url_get(parsed.get(), CURLUPART_PORT, port.Out(), CURLU_DEFAULT_PORT) != CURLUE_OK || port.Get() == nullptr)
    return std::nullopt;
  const std::optional<std::string> ascii = AsciiHostName(host.Get());
  if (!ascii) return std::nullopt;
  HostOfAddress read{LowerAscii(scheme.Get()), LowerAscii(*ascii), port.Get()};
  std::string& name = read.host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  } else {
    while (!name.empty() && name.back() == '.') name.pop_back();
  }
  return read;
}

bool IsLocalhostName(const std::string& host) {
  return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"));
}

// The host in the canonical text form of the address it spells, when it
// spells one: IPv6, IPv4, or an IPv4 form the system's resolver takes as
// an address (inet_aton's, which the name look-up libcurl makes accepts).
std::optional<std::string> LiteralAddressText(const std::string& host) {
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr)
    return std::string(text);
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4) != 0 && inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr)
    return std::string(text);
  return std::nullopt;
}

bool IsPrivateText(const std::string& address) {
  return IsPrivateAddressText(address).value_or(true) && !CountsAsPublicForTesting(address);
}

// Whether the host of the transfer's current address, as spelt, names a
// private network: a literal address of one, or a "localhost" name; none
// when the address cannot be read.
std::optional<bool> HostIsPrivate(CURL* easy) {
  const char* current = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) return std::nullopt;
  const std::optional<HostOfAddress> read = ReadHost(current);
  if (!read) return std::nullopt;
  if (IsLocalhostName(read->host)) return true;
  const std::optional<std::string> literal = LiteralAddressText(read->host);
  return literal && IsPrivateText(*literal);
}

// The addresses the test seam gives `name` at `port`; none when it names
// no such host.
std::optional<std::vector<std::string>> SeamAddresses(const std::string& name, const std::string& port) {
  if (!seamsSet.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard<std::mutex> lock(seamMutex);
  for (const std::string& entry : resolveForTesting) {
    const std::size_t first = entry.find(':');
    const std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos || LowerAscii(entry.substr(0, first)) != name ||
        entry.substr(first + 1, second - first - 1) != port)
      continue;
    std::vector<std::string> addresses;
    std::size_t from = second + 1;
    while (from <= entry.size()) {
      std::size_t end = entry.find(',', from);
      if (end == std::string::npos) end = entry.size();
      std::string address = entry.substr(from, end - from);
      if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
      addresses.push_back(address);
      from = end + 1;
    }
    return addresses;
  }
  return std::nullopt;
}

bool StartsWithHttps(std::string_view address) {
  static constexpr std::string_view kHttps = "https:";
  if (address.size() < kHttps.size()) return false;
  for (std::size_t i = 0; i < kHttps.size(); ++i) {
    if (LowerAscii(address[i]) != kHttps[i]) return false;
  }
  return true;
}

}  // namespace

SearchHostPlace CurrentSearchHostPlace() { return searchHostPlace.load(std::memory_order_acquire); }

void SetSearchHostPlace(SearchHostPlace place) { searchHostPlace.store(place, std::memory_order_release); }

PeerCheck::~PeerCheck() = default;

bool PeerCheck::Install(CURL* easy) {
  easy_ = easy;
  OptionAnswers set;
  set(curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket));
  set(curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this));
  // libcurl would turn user information into an Authorization header, on
  // a redirect too; with this it refuses such an address before connecting.
  set(curl_easy_setopt(easy, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L));
  if (seamsSet.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(seamMutex);
    for (const std::string& entry : resolveForTesting) {
      if (!AppendToList(resolve_, entry.c_str())) return false;
    }
    if (resolve_) set(curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_.get()));
  }
  return set.AllTaken();
}

bool PeerCheck::AllowsPeer(const sockaddr* address, socklen_t length) {
  if (proxied_) return true;
  // The search host itself may be anywhere.
  if (rule_ == PeerRule::SearchHost && !Redirected()) return true;
  const bool isPrivate = IsPrivateAddress(address, length) && !CountsAsPublicForTesting(AddressText(address, length));
  // (Every hop was judged before it began; this judges the address the
  // name led to this time.)
  if (!isPrivate || CurrentSearchHostPlace() != SearchHostPlace::Public) return true;
  return Refuse(Refused::PrivateAddress, "refused to connect to " + AddressText(address, length) +
                                             ", an address of a private network, for a public search host");
}

bool PeerCheck::Refuse(Refused what, std::string words) {
  refused_ = what;
  refusal_ = std::move(words);
  return false;
}

bool PeerCheck::GuardsPlace() const {
  return CurrentSearchHostPlace() == SearchHostPlace::Public && (rule_ != PeerRule::SearchHost || redirected_);
}

PeerCheck::HopVerdict PeerCheck::JudgeHop(std::string_view address, bool redirected) {
  redirected_ = redirected;
  hopName_.clear();
  const std::optional<HostOfAddress> read = ReadHost(address);
  if (redirected && sawHttps_ && read && read->scheme == "http") {
    Refuse(Refused::Downgrade, "refused a redirect from https to http");
    return HopVerdict::Refused;
  }
  if (!GuardsPlace()) return HopVerdict::Allowed;
  if (!read) {
    Refuse(Refused::PrivateAddress, "refused an address whose host cannot be read");
    return HopVerdict::Refused;
  }
  // libcurl fails every other scheme before it connects.
  if (read->scheme != "http" && read->scheme != "https") return HopVerdict::Allowed;
  const std::string& host = read->host;
  if (IsLocalhostName(host)) {
    Refuse(Refused::PrivateAddress,
           "refused to connect to " + host + ", a name of this machine, for a public search host");
    return HopVerdict::Refused;
  }
  if (const std::optional<std::string> literal = LiteralAddressText(host)) {
    if (!IsPrivateText(*literal)) return HopVerdict::Allowed;
    Refuse(Refused::PrivateAddress,
           "refused to connect to " + *literal + ", an address of a private network, for a public search host");
    return HopVerdict::Refused;
  }
  hopName_ = host;
  if (const std::optional<std::vector<std::string>> seam = SeamAddresses(host, read->port))
    return JudgeAddresses(*seam) ? HopVerdict::Allowed : HopVerdict::Refused;
  return HopVerdict::NeedsAddresses;
}

bool PeerCheck::JudgeAddresses(const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    if (!IsPrivateText(address)) continue;
    return Refuse(Refused::PrivateAddress, "refused to connect to " + hopName_ + ", which leads to " + address +
                                               ", an address of a private network, for a public search host");
  }
  return true;
}

bool PeerCheck::AllowsRequest(const char* connectedAddress) {
  if (proxied_) {
    const std::optional<bool> isPrivate = HostIsPrivate(easy_);
    if (!isPrivate) return Refuse(Refused::PrivateAddress, "refused an address whose host cannot be read");
    if (rule_ == PeerRule::SearchHost && !Redirected()) {
      SetSearchHostPlace(*isPrivate ? SearchHostPlace::Local : SearchHostPlace::Public);
    } else if (*isPrivate && CurrentSearchHostPlace() == SearchHostPlace::Public) {
      return Refuse(Refused::PrivateAddress, "refused an address of a private network, for a public search host");
    }
  } else if (rule_ == PeerRule::SearchHost && !Redirected() && connectedAddress != nullptr) {
    // The address of the connection that carries the search, of all those
    // its host name may have: that one says where the search host is.
    const std::optional<bool> isPrivate = IsPrivateAddressText(connectedAddress);
    const bool local = isPrivate.value_or(true) && !CountsAsPublicForTesting(connectedAddress);
    SetSearchHostPlace(local ? SearchHostPlace::Local : SearchHostPlace::Public);
  }
  // Each hop's own scheme: a connection kept from an earlier hop is reused
  // without passing the open-socket callback.
  const char* scheme = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_SCHEME, &scheme) != CURLE_OK || scheme == nullptr) return true;
  const bool https = StartsWithHttps(std::string(scheme) + ":");
  if (https) {
    sawHttps_ = true;
    return true;
  }
  if (!sawHttps_) return true;
  return Refuse(Refused::Downgrade, "refused a redirect from https to http");
}

const char* RedirectProtocolsFor(std::string_view address) { return StartsWithHttps(address) ? "https" : "http,https"; }

void SetPublicAddressesForTesting(std::vector<std::string> addresses) {
  std::lock_guard<std::mutex> lock(seamMutex);
  publicForTesting = std::move(addresses);
  seamsSet.store(!publicForTesting.empty() || !resolveForTesting.empty(), std::memory_order_release);
}

void SetResolveForTesting(std::vector<std::string> entries) {
  std::lock_guard<std::mutex> lock(seamMutex);
  resolveForTesting = std::move(entries);
  seamsSet.store(!publicForTesting.empty() || !resolveForTesting.empty(), std::memory_order_release);
}

}  // namespace pixharbor
