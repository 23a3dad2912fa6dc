// Requests through the proxy that the environment's proxy variables name,
// as GIO's resolver reads them, against a real proxy (tinyproxy) in front of
// the local test servers: plain requests, CONNECT tunnels for https,
// no_proxy, proxies that refuse or are not there, and the search and the
// download on top.  The proxy's log and the servers' records show which
// way each request went.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "counting_observer.h"
#include "download/single_download.h"
#include "platform/net/http_send.h"
#include "platform/net/peer_check.h"
#include "platform/net/proxy_lookup.h"
#include "platform/pictures/picture_loader.h"
#include "platform/waits/wait_context.h"
#include "proxy_environment.h"
#include "search/result_page_fetch.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tiny_proxy.h"

namespace pixharbor::test {
namespace {

TEST(ChooseProxy, TakesTheFirstAnswerTheClientCanUse) {
  struct Case {
    std::vector<std::string> answers;
    bool usable;
    std::string proxy;
  };
  const std::vector<Case> cases = {
      {{"direct://"}, true, ""},
      {{"http://127.0.0.1:3128"}, true, "http://127.0.0.1:3128"},
      {{"HTTP://proxy.example:8080"}, true, "http://proxy.example:8080"},
      {{"http://user:secret@proxy.example:8080"}, true, "http://user:secret@proxy.example:8080"},
      {{"https://proxy.example:443"}, true, "https://proxy.example:443"},
      // GIO's "socks" is any version; its clients send the host name.
      {{"socks://127.0.0.1:1080"}, true, "socks5h://127.0.0.1:1080"},
      {{"socks5://127.0.0.1:1080", "socks4a://127.0.0.1:1080"}, true, "socks5h://127.0.0.1:1080"},
      {{"socks4a://127.0.0.1:1080"}, true, "socks4a://127.0.0.1:1080"},
      {{"socks4://127.0.0.1:1080"}, true, "socks4://127.0.0.1:1080"},
      {{"ftp://proxy.example:21", "http://proxy.example:3128"}, true, "http://proxy.example:3128"},
      {{"http://proxy.example:3128", "direct://"}, true, "http://proxy.example:3128"},
      // Nothing usable: no silent direct connection past the desktop's proxy.
      {{"ftp://proxy.example:21"}, false, ""},
      {{"http://"}, false, ""},
      {{"nonsense"}, false, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.empty() ? std::string("(none)") : c.answers.front());
    const ProxyRoute route = ChooseProxy(c.answers);
    EXPECT_EQ(route.usable, c.usable);
    EXPECT_EQ(route.proxy, c.proxy);
    EXPECT_EQ(route.problem.empty(), c.usable);
  }
}

TEST(ProxyName, IsHostAndPortAsSetWithoutSchemeOrPassword) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://10.0.0.1:3128", "10.0.0.1:3128"},
      {"socks5h://127.0.0.1:1080", "127.0.0.1:1080"},
      {"http://user:secret@proxy.example:8080", "proxy.example:8080"},
      {"https://proxy.example", "proxy.example"},
      {"http://[::1]:3128/", "[::1]:3128"},
      // What libcurl cannot read is shown as set, the password left out.
      {"http://user:secret@bad host:3128/x", "bad host:3128"},
      {"", ""},
  };
  for (const auto& [proxy, name] : cases) EXPECT_EQ(ProxyName(proxy), name) << proxy;
}

TEST(LookUpProxy, AsksAboutSchemeHostAndPortAlone) {
  struct Case {
    std::string address;
    std::string origin;  // empty: the resolver is not asked
  };
  const std::vector<Case> cases = {
      {"https://user:secret@pictures.example:8443/a/b.jpg?size=2#top", "https://pictures.example:8443/"},
      {"http://127.0.0.1/x.png", "http://127.0.0.1/"},
      {"http://[::1]:8080/x.png", "http://[::1]:8080/"},
      {"not an address", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::vector<std::string> asked;
    const ProxyRoute route = LookUpProxy(c.address, nullptr, [&asked](const std::string& origin) {
      asked.push_back(origin);
      return ProxyRoute{true, "http://127.0.0.1:3128", {}};
    });
    EXPECT_TRUE(route.usable);
    EXPECT_EQ(asked, c.origin.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.origin});
    EXPECT_EQ(route.proxy, c.origin.empty() ? "" : "http://127.0.0.1:3128");
  }
}

// A resolver that answers only once released.
struct SlowResolver {
  std::atomic<bool> released{false};
  std::atomic<bool> answered{false};
  std::thread::id thread;
};

ProxyAsker Asker(const std::shared_ptr<SlowResolver>& slow) {
  return [slow](const std::string&) {
    slow->thread = std::this_thread::get_id();
    while (!slow->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slow->answered = true;
    return ProxyRoute{true, "http://127.0.0.1:3128", {}};
  };
}

TEST(LookUpProxy, WithAnObserverTheLookupRunsOnAThreadOfItsOwn) {
  CountingObserver observer;
  auto slow = std::make_shared<SlowResolver>();
  slow->released = true;
  EXPECT_EQ(LookUpProxy("https://pictures.example/a.jpg", &observer, Asker(slow)).proxy, "http://127.0.0.1:3128");
  EXPECT_NE(slow->thread, std::this_thread::get_id());
  // Whether the observer had turns depends on how soon the answer came;
  // if it had, they were one observed wait.
  EXPECT_EQ(observer.started, observer.finished);
  EXPECT_LE(observer.started, 1);
}

TEST(LookUpProxy, ASlowAnswerGivesTheObserverItsTurns) {
  CountingObserver observer;
  auto slow = std::make_shared<SlowResolver>();
  // Released from the observer's turns, so the wait cannot end before it
  // has had some.
  class Releasing final : public WaitContext {
   public:
    Releasing(CountingObserver& inner, SlowResolver& slow) : inner_(inner), slow_(slow) {}
    void Started() override { inner_.Started(); }
    int WakeDescriptor() const override { return -1; }
    int MaxWaitMilliseconds() const override { return 10; }
    void Wake() override {
      inner_.Wake();
      if (inner_.wakes == 5) slow_.released = true;
    }
    void Finished() override { inner_.Finished(); }

   private:
    CountingObserver& inner_;
    SlowResolver& slow_;
  } releasing(observer, *slow);
  const ProxyRoute route = LookUpProxy("https://pictures.example/a.jpg", &releasing, Asker(slow));
  EXPECT_TRUE(route.usable);
  EXPECT_EQ(route.proxy, "http://127.0.0.1:3128");
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(observer.finished, 1);
  EXPECT_GE(observer.wakes, 5);
  EXPECT_TRUE(slow->answered);
}

TEST(LookUpProxy, ALookupThatNeverAnswersIsGivenUpWhenTheUserLeaves) {
  auto slow = std::make_shared<SlowResolver>();
  {
    CountingObserver observer(3);
    const ProxyRoute route = LookUpProxy("https://pictures.example/a.jpg", &observer, Asker(slow));
    EXPECT_FALSE(route.usable);
    EXPECT_NE(route.problem.find("abandoned"), std::string::npos);
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_FALSE(slow->answered);
  }
  // The lookup's thread ends on its own once the resolver answers.
  slow->released = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!slow->answered && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(slow->answered);
}

// Without a wait context too (a request started while the run's transfers
// are served), the lookup runs on a thread of its own and has its bound.
TEST(LookUpProxy, ALookupThatNeverAnswersEndsAtItsBound) {
  auto slow = std::make_shared<SlowResolver>();
  const ProxyRoute route = LookUpProxy("http://127.0.0.1/x", nullptr, Asker(slow), std::chrono::seconds(1));
  EXPECT_FALSE(route.usable);
  EXPECT_EQ(route.problem, "the proxy configuration did not answer within 1 s");
  EXPECT_FALSE(slow->answered);
  EXPECT_NE(slow->thread, std::this_thread::get_id());
  slow->released = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!slow->answered && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(slow->answered);
}

class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest()
      : plain_(Transport::kHttp),
        secure_(Transport::kHttps),
        wrongHost_(Transport::kHttpsWrongHost),
        proxy_({plain_.Port(), secure_.Port(), wrongHost_.Port()}),
        refusing_({plain_.Port(), secure_.Port()}, TinyProxy::Policy::kRefuse) {
    for (TestServer* server : {&plain_, &secure_, &wrongHost_}) server->ServeBytes("/page", "<html>page</html>\n");
  }

  TestServer plain_;
  TestServer secure_;
  TestServer wrongHost_;
  TinyProxy proxy_;
  TinyProxy refusing_;
};

TEST_F(ProxyTest, EachRequestTakesTheWayTheVariablesGive) {
  const std::string carry = proxy_.Url();
  const std::string refuse = refusing_.Url();
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  const std::string plainHost = "127.0.0.1:" + std::to_string(plain_.Port());
  const std::string secureHost = "127.0.0.1:" + std::to_string(secure_.Port());
  const std::string wrongHost = "127.0.0.1:" + std::to_string(wrongHost_.Port());
  enum class Way { kCarried, kRefused, kDirect, kNone };
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> env;
    TestServer* server;
    bool ok;
    long status;
    Way way;
    // The request line the carrying or refusing proxy received.
    std::string proxyLine;
    // Part of the failure's reason.
    std::string reason = {};
  };
  const std::vector<Case> cases = {
      {"http through http_proxy",
       {{"http_proxy", carry}},
       &plain_,
       true,
       200,
       Way::kCarried,
       "GET http://" + plainHost + "/page HTTP/1.1"},
      {"https through https_proxy, tunnelled",
       {{"https_proxy", carry}},
       &secure_,
       true,
       200,
       Way::kCarried,
       "CONNECT " + secureHost + " HTTP/1.1"},
      {"upper-case variable",
       {{"HTTPS_PROXY", carry}},
       &secure_,
       true,
       200,
       Way::kCarried,
       "CONNECT " + secureHost + " HTTP/1.1"},
      {"https_proxy does not serve http", {{"https_proxy", closed}}, &plain_, true, 200, Way::kDirect, ""},
      {"no_proxy names the host",
       {{"http_proxy", closed}, {"https_proxy", closed}, {"no_proxy", "localhost,127.0.0.1"}},
       &secure_,
       true,
       200,
       Way::kDirect,
       ""},
      {"no_proxy names another host",
       {{"https_proxy", carry}, {"no_proxy", "example.org"}},
       &secure_,
       true,
       200,
       Way::kCarried,
       "CONNECT " + secureHost + " HTTP/1.1"},
      {"no variables: direct", {}, &secure_, true, 200, Way::kDirect, ""},
      // The refusal is the proxy's answer: the server never hears of it.
      {"refusing proxy, http",
       {{"http_proxy", refuse}},
       &plain_,
       true,
       403,
       Way::kRefused,
       "GET http://" + plainHost + "/page HTTP/1.1"},
      {"refusing proxy, https",
       {{"https_proxy", refuse}},
       &secure_,
       false,
       0,
       Way::kRefused,
       "CONNECT " + secureHost + " HTTP/1.1",
       "403"},
      {"proxy not listening: no way round it", {{"http_proxy", closed}}, &plain_, false, 0, Way::kNone, ""},
      {"SOCKS proxy not listening",
       {{"https_proxy", "socks5://" + closed.substr(7)}},
       &secure_,
       false,
       0,
       Way::kNone,
       ""},
      // The tunnel changes nothing about the server's certificate check.
      {"wrong certificate through the tunnel",
       {{"https_proxy", carry}},
       &wrongHost_,
       false,
       0,
       Way::kCarried,
       "CONNECT " + wrongHost + " HTTP/1.1",
       "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProxyEnvironment env(c.env);
    c.server->ClearRequests();
    const std::size_t carriedBefore = proxy_.RequestLines().size();
    const std::size_t connectionsBefore = proxy_.ConnectionCount();
    const std::size_t refusedBefore = refusing_.RequestLines().size();

    HttpSend client;
    const bool ok = client.HTTPMethod("GET", c.server->Url("/page"));
    EXPECT_EQ(ok, c.ok) << client.LastError();
    EXPECT_EQ(client.ResultCode, c.status);
    EXPECT_NE(client.LastError().find(c.reason), std::string::npos) << client.LastError();

    const std::vector<std::string> carried = proxy_.RequestLines();
    const std::vector<std::string> refused = refusing_.RequestLines();
    const std::vector<std::string> carriedNow(carried.begin() + carriedBefore, carried.end());
    const std::vector<std::string> refusedNow(refused.begin() + refusedBefore, refused.end());
    const auto requests = c.server->Requests();
    const bool reachedServer = !requests.empty();
    switch (c.way) {
      case Way::kCarried:
        EXPECT_EQ(carriedNow, std::vector<std::string>{c.proxyLine});
        EXPECT_EQ(proxy_.ConnectionCount(), connectionsBefore + 1);
        EXPECT_TRUE(refusedNow.empty());
        EXPECT_EQ(reachedServer, c.ok);
        // A forwarded plain request carries the proxy's mark; a tunnel
        // carries the client's bytes untouched.
        if (reachedServer) {
          EXPECT_EQ(requests[0].Header("Via").find("tinyproxy") != std::string::npos, c.server == &plain_);
        }
        break;
      case Way::kRefused:
        EXPECT_EQ(refusedNow, std::vector<std::string>{c.proxyLine});
        EXPECT_TRUE(carriedNow.empty());
        EXPECT_FALSE(reachedServer);
        break;
      case Way::kDirect:
        EXPECT_TRUE(carriedNow.empty());
        EXPECT_EQ(proxy_.ConnectionCount(), connectionsBefore);
        EXPECT_TRUE(refusedNow.empty());
        ASSERT_TRUE(reachedServer);
        EXPECT_FALSE(requests[0].HasHeader("Via"));
        break;
      case Way::kNone:
        EXPECT_TRUE(carriedNow.empty());
        EXPECT_TRUE(refusedNow.empty());
        EXPECT_FALSE(reachedServer);
        break;
    }
  }
}

// The proxy is chosen for the address asked for; redirects the client
// follows take the same way, here a tunnel through the proxy that the
// variables name for plain requests only.
TEST_F(ProxyTest, ARedirectTakesTheWayOfTheFirstAddress) {
  ProxyEnvironment env({{"http_proxy", proxy_.Url()}});
  plain_.ServeRedirect("/moved", secure_.Url("/page"));
  HttpSend client;
  ASSERT_TRUE(client.HTTPMethod("GET", plain_.Url("/moved"))) << client.LastError();
  EXPECT_EQ(client.Document, "<html>page</html>\n");
  EXPECT_EQ(proxy_.RequestLines(),
            (std::vector<std::string>{"GET http://127.0.0.1:" + std::to_string(plain_.Port()) + "/moved HTTP/1.1",
                                      "CONNECT 127.0.0.1:" + std::to_string(secure_.Port()) + " HTTP/1.1"}));
  EXPECT_EQ(secure_.RequestCount(), 1u);
}

TEST_F(ProxyTest, SearchAndDownloadGoThroughTheProxy) {
  TempDir folder;
  const std::string picture = EncodedPicture("png", 8, 8);
  struct Case {
    std::string variable;
    TestServer* server;
    std::string line;  // first word of the proxy's request lines
  };
  const std::vector<Case> cases = {{"http_proxy", &plain_, "GET"}, {"https_proxy", &secure_, "CONNECT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    ProxyEnvironment env({{c.variable, proxy_.Url()}});
    c.server->ServeBytes("/search", "<img src=\"http://pictures.example/a.png\">\nline two\n", "text/html");
    c.server->ServeBytes("/a.png", picture, "image/png");
    c.server->ClearRequests();
    const std::size_t before = proxy_.RequestLines().size();

    HttpSend searchClient;
    SetUpSearchClient(searchClient);
    EXPECT_EQ(FetchResultPage(searchClient, c.server->Url("/search?q=car")),
              (std::vector<std::string>{"<img src=\"http://pictures.example/a.png\">", "line two"}));

    std::unique_ptr<HttpSend> client;
    const DownloadResult result = DownloadPicture(
        folder.Folder(), c.server->Url("/a.png"), client, nullptr,
        [](const std::string& path, const std::string& name) { return LoadsAsPicture(path, name); },
        std::chrono::milliseconds(0));
    EXPECT_TRUE(result.downloadOk);
    EXPECT_EQ(ReadFile(result.path), picture);
    std::filesystem::remove(result.path);

    const std::vector<std::string> lines = proxy_.RequestLines();
    ASSERT_EQ(lines.size(), before + 2);
    for (std::size_t i = before; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, c.line.size()), c.line);
    ASSERT_EQ(c.server->RequestCount(), 2u);
    EXPECT_EQ(c.server->Requests()[0].target, "/search?q=car");
    EXPECT_EQ(c.server->Requests()[1].target, "/a.png");
  }
}

// Through a proxy the program connects to the proxy alone and never learns
// the address a host name leads to: the search host's place and each hop of
// a page address are judged by the host as spelt, a literal private address
// or a "localhost" name being private.  (Only loopback hosts here: a check
// that let one through would have the proxy connect to it.)
TEST_F(ProxyTest, ThroughAProxyEachHostIsJudgedAsSpelt) {
  ProxyEnvironment env({{"http_proxy", proxy_.Url()}});
  SetPublicAddressesForTesting({"127.0.0.1"});
  const std::string port = std::to_string(plain_.Port());
  plain_.ServeBytes("/search", "<html>results</html>\n", "text/html");
  plain_.ServeBytes("/x.jpg", "picture", "image/jpeg");
  plain_.ServeRedirect("/hop.jpg", "http://127.0.0.2:" + port + "/x.jpg");

  const std::pair<std::string, SearchHostPlace> searches[] = {
      {"http://localhost:" + port + "/search", SearchHostPlace::Local},
      {"http://127.0.0.1:" + port + "/search", SearchHostPlace::Public},  // counted public
  };
  for (const auto& [address, place] : searches) {
    SCOPED_TRACE(address);
    SetSearchHostPlace(SearchHostPlace::Unknown);
    HttpSend client;
    SetUpSearchClient(client);
    EXPECT_FALSE(FetchResultPage(client, address).empty()) << client.LastError();
    EXPECT_EQ(CurrentSearchHostPlace(), place);
  }

  struct Case {
    const char* name;
    std::string address;
    bool fetched;
    std::size_t proxied;  // requests the proxy saw
  };
  const Case cases[] = {
      {"a host counted public", "http://127.0.0.1:" + port + "/x.jpg", true, 1},
      {"a loopback literal", "http://127.0.0.2:" + port + "/x.jpg", false, 0},
      {"localhost", "http://LocalHost.:" + port + "/x.jpg", false, 0},
      {"an IPv6 loopback literal", "http://[::1]:" + port + "/x.jpg", false, 0},
      {"an IPv4-mapped loopback literal", "http://[::ffff:127.0.0.2]:" + port + "/x.jpg", false, 0},
      {"by redirect", "http://127.0.0.1:" + port + "/hop.jpg", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = proxy_.RequestLines().size();
    HttpSend client;
    EXPECT_EQ(client.HTTPMethod("GET", c.address), c.fetched) << client.LastError();
    EXPECT_EQ(client.LastFailure(), c.fetched ? HttpFailure::None : HttpFailure::PrivateAddress);
    EXPECT_EQ(proxy_.RequestLines().size() - before, c.proxied);
  }
  SetSearchHostPlace(SearchHostPlace::Unknown);
  SetPublicAddressesForTesting({});
}

}  // namespace
}  // namespace pixharbor::test
