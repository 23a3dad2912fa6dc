// The peer check as the HTTP client applies it, against local servers.
//
// Every connect() and name lookup of this process goes through the guard of
// connect_guard.h: an address outside loopback is never really connected.
// Where the check must refuse, the test shows that it refused (its reason,
// and no connect to the address at all); where it must let the request
// through, the guard diverts the connection to a local server, and its
// record shows the address that was really connected.
#include "platform/net/peer_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connect_guard.h"
#include "platform/net/http_send.h"
#include "test_server.h"

namespace pixharbor {
namespace {

using test::TestServer;
using test::Transport;

constexpr char kBody[] = "the bytes of the picture";

// Must be called before HTTPMethod, so that a connection that hangs fails its case after seconds
// instead of holding up the run.
void ShortenTimeouts(HttpSend& client) {
  client.ConnectTimeoutSeconds = 5;
  client.StallTimeoutSeconds = 5;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Searching backwards from position 0 can match only at the very start, so an entry that merely
// contains the prefix further on does not count.
bool AnyStartsWith(const std::vector<std::string>& list, const std::string& prefix) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// Each test leaves the search host, the seams and the guard's record as it
// found them.
class PeerCheckTest : public testing::Test {
 protected:
  // The tests compare the guard's record as a whole or search it, so entries of an earlier test
  // would spoil the result.
  PeerCheckTest() { test::ClearGuardedConnects(); }
  // These settings outlive a test because they belong to the process.
  // BeforeAnySearchNoAddressIsRefusedForItsPlace relies on finding Unknown here, whatever ran
  // before it.
  ~PeerCheckTest() override {
    SetSearchHostPlace(SearchHostPlace::Unknown);
    SetPublicAddressesForTesting({});
    SetResolveForTesting({});
  }

  // The search host counts as public: its servers on 127.0.0.1 stand for
  // hosts on the internet, every other loopback address stays private.
  static void PublicSearchHost() {
    SetSearchHostPlace(SearchHostPlace::Public);
    SetPublicAddressesForTesting({"127.0.0.1"});
  }
  static void LocalSearchHost() { SetSearchHostPlace(SearchHostPlace::Local); }
};

// Runs each of the nine ranges in three ways for both places of the search host, 54 requests in
// all. The public half must be refused and the local half, with the same addresses, must be
// fetched, which shows that the search host's place alone decides.
TEST_F(PeerCheckTest, PrivateAddressesAreReachedOnlyForALocalSearchHost) {
  struct Range {
    const char* name;
    const char* host;     // as it stands in an address
    const char* address;  // as connect() sees it
  };
  // An IPv6 host needs brackets in a URL, while the guard records the bare address, hence the two
  // spellings of one address.
  const Range ranges[] = {
      {"loopback", "127.0.0.2", "127.0.0.2"},
      {"10/8", "10.1.2.3", "10.1.2.3"},
      {"172.16/12", "172.20.0.5", "172.20.0.5"},
      {"192.168/16", "192.168.1.1", "192.168.1.1"},
      {"169.254/16", "169.254.169.254", "169.254.169.254"},
      {"::1", "[::1]", "::1"},
      {"fc00::/7", "[fd12:3456::1]", "fd12:3456::1"},
      {"fe80::/10", "[fe80::1]", "fe80::1"},
      {"::ffff:127.0.0.1", "[::ffff:127.0.0.1]", "::ffff:127.0.0.1"},
  };
  enum class Way { Literal, Name, Redirect };
  const struct {
    Way way;
    const char* name;
  } ways[] = {{Way::Literal, "as a literal"}, {Way::Name, "through a name"}, {Way::Redirect, "by redirect"}};

  TestServer target(Transport::kHttp);
  target.ServeBytes("/x.jpg", kBody, "image/jpeg");
  // The private addresses are requested on the target's port, so the record to look for is built
  // from the same number.
  const std::string port = std::to_string(target.Port());
  TestServer hop(Transport::kHttp);

  for (const bool local : {false, true}) {
    for (const Range& range : ranges) {
      for (const auto& way : ways) {
        SCOPED_TRACE(std::string(range.name) + " " + way.name +
                     (local ? ", local search host" : ", public search host"));
        local ? LocalSearchHost() : PublicSearchHost();
        test::ClearGuardedConnects();
        target.ClearRequests();
        hop.ClearRequests();

        const std::string direct = "http://" + std::string(range.host) + ":" + port + "/x.jpg";
        std::string address = direct;
        if (way.way == Way::Name) {
          // An entry reads name:port:address, for example pictures.test:8080:10.1.2.3. The URL
          // then shows only the name, and the private address comes to light when the name is
          // resolved.
          SetResolveForTesting({"pictures.test:" + port + ":" + range.host});
          address = "http://pictures.test:" + port + "/x.jpg";
        } else if (way.way == Way::Redirect) {
          // The first host is the hop server, which passes the check in both halves; only the
          // address in its Location is private.
          hop.ServeRedirect("/hop.jpg", direct);
          address = hop.Url("/hop.jpg");
        }

        HttpSend client;
        ShortenTimeouts(client);
        // Declared outside the block because the diversion ends with it: the result is needed
        // after the diversion is gone.
        bool fetched = false;
        {
          // Every connection the check lets through lands on the target
          // server, whichever address it was meant for.
          test::DivertConnects divert(local ? target.Port() : 0);
          fetched = client.HTTPMethod("GET", address);
        }
        // Cleared at once, so that the next round does not start with this round's name still
        // mapped.
        SetResolveForTesting({});
        const std::vector<std::string> connects = test::GuardedConnects();
        const std::string connected = std::string(range.address) + " " + port;
        EXPECT_FALSE(AnyStartsWith(connects, "lookup ")) << "the name was looked up outside the seam";
        // The hop is asked exactly once even when the fetch is refused: the check stops the second
        // step of a redirect and not the first.
        EXPECT_EQ(hop.RequestCount(), way.way == Way::Redirect ? 1u : 0u);
        if (local) {
          ASSERT_TRUE(fetched) << client.LastError();
          EXPECT_EQ(client.Document, kBody);
          EXPECT_TRUE(Contains(connects, connected)) << "connected to the address itself";
          EXPECT_EQ(target.RequestCount(), 1u);
        } else {
          EXPECT_FALSE(fetched);
          EXPECT_TRUE(client.Document.empty());
          // A plain connection failure would also return false with an empty Document. The message
          // and the failure kind together show that the check itself said no.
          EXPECT_NE(client.LastError().find("refused to connect to"), std::string::npos) << client.LastError();
          EXPECT_EQ(client.LastFailure(), HttpFailure::PrivateAddress);
          EXPECT_FALSE(Contains(connects, connected)) << "refused before connecting";
          EXPECT_EQ(target.RequestCount(), 0u);
        }
      }
    }
  }
}

// The counterpart of the refusals above: the same three ways, now leading to an address that
// counts as public, must all deliver the picture.
TEST_F(PeerCheckTest, PublicAddressesAreReachedForAPublicSearchHost) {
  PublicSearchHost();
  TestServer target(Transport::kHttp);
  target.ServeBytes("/x.jpg", kBody, "image/jpeg");
  TestServer hop(Transport::kHttp);
  hop.ServeRedirect("/hop.jpg", target.Url("/x.jpg"));
  const std::string port = std::to_string(target.Port());
  SetResolveForTesting({"pictures.test:" + port + ":127.0.0.1"});
  for (const std::string& address :
       {target.Url("/x.jpg"), "http://pictures.test:" + port + "/x.jpg", hop.Url("/hop.jpg")}) {
    SCOPED_TRACE(address);
    HttpSend client;
    ShortenTimeouts(client);
    ASSERT_TRUE(client.HTTPMethod("GET", address)) << client.LastError();
    EXPECT_EQ(client.Document, kBody);
  }
  EXPECT_EQ(test::GuardedConnects(), std::vector<std::string>{});
}

TEST_F(PeerCheckTest, BeforeAnySearchNoAddressIsRefusedForItsPlace) {
  // Asserted because the place is shared by the whole process: if another value were left over,
  // the fetch below would prove nothing.
  ASSERT_EQ(CurrentSearchHostPlace(), SearchHostPlace::Unknown);
  TestServer target(Transport::kHttp);
  target.ServeBytes("/x.jpg", kBody, "image/jpeg");
  HttpSend client;
  ShortenTimeouts(client);
  ASSERT_TRUE(client.HTTPMethod("GET", target.Url("/x.jpg"))) << client.LastError();
  EXPECT_EQ(client.Document, kBody);
}

// The place is a result here and not a setting: a request under PeerRule::SearchHost must leave
// the place of its first host behind, and its own redirects are judged by it.
TEST_F(PeerCheckTest, TheSearchLearnsWhereItsHostIsAndJudgesItsRedirectsByThat) {
  TestServer search(Transport::kHttp);
  search.ServeBytes("/search", "<html>page</html>", "text/html");
  search.ServeRedirect("/moved", "http://10.1.2.3:" + std::to_string(search.Port()) + "/search");
  struct Case {
    const char* name;
    bool hostCountsAsPublic;
    const char* path;
    // The place expected after the request. In the last row it stays Public although the redirect
    // names a private address, since a redirect target must not change what the first host
    // settled.
    SearchHostPlace place;
    bool fetched;
  };
  const Case cases[] = {
      {"local host", false, "/search", SearchHostPlace::Local, true},
      {"public host", true, "/search", SearchHostPlace::Public, true},
      {"local host, redirect to 10/8", false, "/moved", SearchHostPlace::Local, true},
      {"public host, redirect to 10/8", true, "/moved", SearchHostPlace::Public, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The place found by the case before must not carry over.
    SetSearchHostPlace(c.hostCountsAsPublic ? SearchHostPlace::Local : SearchHostPlace::Public);
    SetPublicAddressesForTesting(c.hostCountsAsPublic ? std::vector<std::string>{"127.0.0.1"}
                                                      : std::vector<std::string>{});
    test::ClearGuardedConnects();
    HttpSend client;
    ShortenTimeouts(client);
    client.Peers = PeerRule::SearchHost;
    bool fetched = false;
    {
      test::DivertConnects divert(c.fetched ? search.Port() : 0);
      fetched = client.HTTPMethod("GET", search.Url(c.path));
    }
    EXPECT_EQ(CurrentSearchHostPlace(), c.place);
    EXPECT_EQ(fetched, c.fetched) << client.LastError();
    EXPECT_EQ(client.Document, c.fetched ? "<html>page</html>" : "");
    const std::string moved = "10.1.2.3 " + std::to_string(search.Port());
    const bool redirected = std::string(c.path) == "/moved";
    // True for the third row alone. In the fourth, the missing entry shows that the redirect was
    // refused before any connection to 10.1.2.3.
    EXPECT_EQ(Contains(test::GuardedConnects(), moved), redirected && c.fetched);
  }
}

// The search host is local so that no address is refused for being private, which leaves the
// change of scheme as the only ground for refusal.
TEST_F(PeerCheckTest, NoRequestGoesOutOverHttpAfterHttps) {
  LocalSearchHost();
  TestServer plain(Transport::kHttp);
  TestServer secure(Transport::kHttps);
  plain.ServeBytes("/x.jpg", kBody, "image/jpeg");
  secure.ServeBytes("/x.jpg", kBody, "image/jpeg");
  plain.ServeRedirect("/up.jpg", secure.Url("/x.jpg"));
  // Starts a chain of three: plain /up-and-down.jpg, secure /down.jpg, plain /x.jpg. Its last step
  // goes from https down to http, although the request began with http.
  plain.ServeRedirect("/up-and-down.jpg", secure.Url("/down.jpg"));
  secure.ServeRedirect("/down.jpg", plain.Url("/x.jpg"));
  struct Case {
    const char* name;
    std::string address;
    bool fetched;
    // Counts the first hop only. In the chain 1 is that hop, and a followed downgrade would make
    // it 2.
    std::size_t plainRequests;  // what the plain server saw
  };
  const Case cases[] = {
      {"https to http", secure.Url("/down.jpg"), false, 0},
      {"http to https to http", plain.Url("/up-and-down.jpg"), false, 1},
      {"http to https", plain.Url("/up.jpg"), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plain.ClearRequests();
    HttpSend client;
    ShortenTimeouts(client);
    EXPECT_EQ(client.HTTPMethod("GET", c.address), c.fetched) << client.LastError();
    EXPECT_EQ(client.Document, c.fetched ? kBody : "");
    EXPECT_EQ(client.LastFailure(), c.fetched ? HttpFailure::None : HttpFailure::InsecureRedirect);
    EXPECT_EQ(plain.RequestCount(), c.plainRequests);
    // Both servers offer /x.jpg, so the path tells whether the picture was asked for in plain; in
    // the row that succeeds it must have come from the secure server.
    for (const auto& request : plain.Requests()) EXPECT_NE(request.path, "/x.jpg");
  }
}

TEST_F(PeerCheckTest, AnAddressWithUserInformationIsRefused) {
  LocalSearchHost();
  TestServer server(Transport::kHttps);
  server.ServeBytes("/x.jpg", kBody, "image/jpeg");
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.Port());
  // The hop's own address carries no user information, so the request starts normally and the
  // refusal has to come at the redirect.
  server.ServeRedirect("/hop.jpg", "https://user:secret@" + hostAndPort + "/x.jpg");
  struct Case {
    const char* name;
    std::string address;
    // 0 where the given address is refused before anything is sent, 1 where the hop has to be
    // asked before its redirect is seen.
    std::size_t requests;
  };
  const Case cases[] = {
      {"user and password", "https://user:secret@" + hostAndPort + "/x.jpg", 0},
      {"password alone", "https://:secret@" + hostAndPort + "/x.jpg", 0},
      {"user alone", "https://user@" + hostAndPort + "/x.jpg", 0},
      {"in a redirect", server.Url("/hop.jpg"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    HttpSend client;
    ShortenTimeouts(client);
    EXPECT_FALSE(client.HTTPMethod("GET", c.address));
    EXPECT_TRUE(client.Document.empty());
    EXPECT_EQ(server.RequestCount(), c.requests);
    EXPECT_EQ(client.LastFailure(), HttpFailure::UserInformation);
    // Has something to look at only in the redirect row, where the sole request must be the hop's
    // and carry no credentials.
    for (const auto& request : server.Requests()) {
      EXPECT_FALSE(request.HasHeader("Authorization"));
      EXPECT_EQ(request.path, "/hop.jpg");
    }
  }
}

}  // namespace
}  // namespace pixharbor
