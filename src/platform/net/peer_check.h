// Which peers a request may reach, judged for every hop (the first request
// and each redirect) before anything goes out for it, and again on every
// address as it is connected, so that neither a name that resolves to a
// private address, nor a redirect, nor a proxy can get around it.
//
// A result page comes from the internet, and the addresses it names must
// not make the program reach the user's own machine or network (a router's
// page, a local service): an address from the page, and every redirect on
// the way, connects to public addresses only (network_address.h).  A search
// host that is itself on loopback or a private network (a search service of
// one's own) lifts that rule, since its pages already come from there.
// Whether the search host is such a host is learnt from the address the
// search actually connects to.
//
// Before a hop, its host is read as libcurl reads it (every spelling of an
// IPv4 address becomes the address): a literal address is judged by its
// value, a "localhost" name is private, and any other name is resolved on
// this machine and refused when any of its addresses is private, so that a
// name the hosts file or the local name server maps to the user's own
// network never reaches a proxy either.  Through a proxy the proxy resolves
// the name once more, and may find another address than this machine did:
// that cannot be judged from here.  On a direct connection the address
// connected is judged as well, so a name that changes its answer between
// the two look-ups is still refused.
//
// Whatever the peer, a request never goes out over http once the transfer
// has made one over https, and an address that holds user information
// ("user:secret@") is refused, start and redirects alike, so that no
// password in an address ever leaves the program.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/net/curl_handles.h"

namespace pixharbor {

enum class PeerRule {
  // An address from a result page (a picture) and its redirects.
  PageAddress,
  // The search request: what its first connection reaches is the search
  // host, which may be anywhere and tells where the search host lives; its
  // redirects are judged like page addresses.
  SearchHost,
};

// Where the search host turned out to be.  Unknown until a search has
// connected: the program has no page address to fetch before that, and a
// page address fetched then is not refused for its place.
enum class SearchHostPlace { Unknown, Public, Local };
SearchHostPlace CurrentSearchHostPlace();
// Set by the search's own check; tests set it to stand for a search host of
// their choosing.
void SetSearchHostPlace(SearchHostPlace place);

// The check of one transfer.  It must outlive the transfer.
class PeerCheck {
 public:
  explicit PeerCheck(PeerRule rule) : rule_(rule) {}
  ~PeerCheck();
  PeerCheck(const PeerCheck&) = delete;
  PeerCheck& operator=(const PeerCheck&) = delete;

  // Installs the check on `easy`: the open-socket callback, the refusal of
  // user information, and the test seam's names.  False when libcurl
  // refuses one of its settings.
  bool Install(CURL* easy);
  // For the transfer's request-ready callback, with the address of the
  // connection the request is about to go out on: false when it must not
  // (http after https).  The search's first request records there where
  // the search host is.
  bool AllowsRequest(const char* connectedAddress);
  // What the check refused, if anything, and why in words (empty when it
  // refused nothing).
  enum class Refused { Nothing, PrivateAddress, Downgrade };
  Refused Refusal() const { return refused_; }
  const std::string& RefusalText() const { return refusal_; }

  // For the open-socket callback: whether the transfer may connect to
  // `address`.
  bool AllowsPeer(const sockaddr* address, socklen_t length);

  // Before each hop, ahead of anything that goes out for it (a request, a
  // proxy's CONNECT, a TLS handshake): whether the hop to `address` may
  // go.  `redirected` tells a redirect from the first request.
  // NeedsAddresses: the hop's host is a name whose addresses on this
  // machine decide (HopName); JudgeAddresses then gives the verdict.
  enum class HopVerdict { Allowed, Refused, NeedsAddresses };
  HopVerdict JudgeHop(std::string_view address, bool redirected);
  const std::string& HopName() const { return hopName_; }
  // The hop's name resolved here to `addresses` (text form; none when it
  // did not resolve, which leaves the verdict to the connection or the
  // proxy): false, and the refusal recorded, when one of them is private.
  bool JudgeAddresses(const std::vector<std::string>& addresses);

  // The transfer goes out through a proxy the desktop names.  Its
  // connections then reach the proxy, which the user chose and which may
  // well sit on their own network, so they are not judged; the proxy
  // resolves the hosts, so each hop is judged by its host as spelt instead:
  // a literal private address or a "localhost" name is private, any other
  // name counts as public.
  void ThroughProxy() { proxied_ = true; }

 private:
  // Whether the current hop is a redirect.
  bool Redirected() const { return redirected_; }
  // Whether the current hop is refused for a private place at all: for a
  // public search host, on every hop but the search's first.
  bool GuardsPlace() const;
  // Records the refusal; false, for the callback to pass on.
  bool Refuse(Refused what, std::string words);

  PeerRule rule_;
  CURL* easy_ = nullptr;
  bool sawHttps_ = false;
  bool proxied_ = false;
  bool redirected_ = false;
  std::string hopName_;
  Refused refused_ = Refused::Nothing;
  std::string refusal_;
  CurlList resolve_;  // the test seam's names
};

// The protocols a redirect may lead to for a transfer that starts at
// `address`: "https" alone when it starts over https (a hop to another is a
// downgrade, refused before anything connects).
const char* RedirectProtocolsFor(std::string_view address);

// Test seams.  The tests' servers all sit on loopback, which the check
// rightly counts as private.
// These addresses (text form, e.g. "127.0.0.1") count as public; an empty
// list ends that.
void SetPublicAddressesForTesting(std::vector<std::string> addresses);
// Names resolved without asking the system, as CURLOPT_RESOLVE entries
// ("name:port:address"), for every later transfer; an empty list ends that.
void SetResolveForTesting(std::vector<std::string> entries);

}  // namespace pixharbor
