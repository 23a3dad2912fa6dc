// The private-network guard with the environment's proxy variables naming a
// real proxy (tinyproxy), with and without no_proxy naming the host: for a
// public search host, a page address or a redirect whose host is the user's
// own machine or network is refused before anything goes out for it.  The
// proxy's log shows no request and no CONNECT for it, the private services
// the test starts see no connection, and no connect() of this process goes
// anywhere but 127.0.0.1 (connect_guard.h).  Here 127.0.0.1 stands for the
// internet: its servers are the public hosts.  The proxy itself forwards to
// 127.0.0.1 alone, so that nothing a failed guard let through could reach
// another address by way of it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "connect_guard.h"
#include "counting_observer.h"
#include "platform/net/http_send.h"
#include "platform/net/peer_check.h"
#include "proxy_environment.h"
#include "test_server.h"
#include "tiny_proxy.h"

namespace pixharbor::test {
namespace {

// A service of the user's own machine: a listener on a loopback address
// other than 127.0.0.1, never accepted from while a request runs, so that
// every connection made to it waits in its queue to be counted.
class PrivateService {
 public:
  PrivateService(int family, const char* address, int port) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage bound{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&bound);
      in->sin_family = AF_INET;
      in->sin_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET, address, &in->sin_addr);
      length = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(static_cast<std::uint16_t>(port));
      inet_pton(AF_INET6, address, &in6->sin6_addr);
      length = sizeof(sockaddr_in6);
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&bound), length) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  }
  ~PrivateService() {
    if (fd_ >= 0) ::close(fd_);
  }
  PrivateService(const PrivateService&) = delete;
  PrivateService& operator=(const PrivateService&) = delete;

  bool Listening() const { return fd_ >= 0; }
  int Port() const { return port_; }
  // The connections made to it since the last call.
  int TakeConnections() {
    int count = 0;
    for (int fd; fd_ >= 0 && (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) ::close(fd);
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class PrivateNetworkGuardTest : public ::testing::Test {
 protected:
  PrivateNetworkGuardTest()
      : plain_(Transport::kHttp),
        secure_(Transport::kHttps),
        loopback_(AF_INET, "127.0.0.2", 0),
        loopback6_(AF_INET6, "::1", loopback_.Port()),
        proxy_({plain_.Port(), secure_.Port(), loopback_.Port()}, TinyProxy::Policy::kCarryToTestHostOnly) {
    plain_.ServeBytes("/x.jpg", "picture", "image/jpeg");
    secure_.ServeBytes("/x.jpg", "picture", "image/jpeg");
    SetSearchHostPlace(SearchHostPlace::Public);
    SetPublicAddressesForTesting({"127.0.0.1"});
    ClearGuardedConnects();
  }
  ~PrivateNetworkGuardTest() override {
    SetSearchHostPlace(SearchHostPlace::Unknown);
    SetPublicAddressesForTesting({});
  }

  TestServer plain_;
  TestServer secure_;
  PrivateService loopback_;
  PrivateService loopback6_;
  TinyProxy proxy_;
};

TEST_F(PrivateNetworkGuardTest, NoHopToAPrivateHostGoesOutWithOrWithoutTheProxy) {
  ASSERT_TRUE(loopback_.Listening());
  // The window's toolkit takes the user's locale, in which international
  // names are read.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  // Names as a hosts file of the test gives them; the program resolves them
  // as it resolves any name, through the system's resolver.
  ServeNames names({{"private.test", {"127.0.0.2"}},
                    {"router.test", {"192.168.1.1"}},
                    {"v6.test", {"::1"}},
                    {"mapped.test", {"::ffff:0:7f00:2"}},
                    {"mixed.test", {"198.51.100.7", "127.0.0.2"}},
                    {"xn--priv-epa.test", {"127.0.0.2"}}});
  struct Host {
    std::string label;
    std::string host;  // as it stands in the address
  };
  std::vector<Host> hosts = {
      {"loopback", "127.0.0.2"},
      {"this machine", "0.0.0.0"},
      {"IPv6 loopback", "[::1]"},
      {"IPv6 unspecified", "[::]"},
      {"cloud metadata", "169.254.169.254"},
      {"home router", "192.168.1.1"},
      {"10/8", "10.1.2.3"},
      {"172.16/12", "172.16.5.4"},
      {"100.64/10", "100.64.0.1"},
      {"unique local", "[fd12:3456::1]"},
      {"link-local", "[fe80::1]"},
      {"link-local with a zone", "[fe80::1%25lo]"},
      // IPv4 carried in IPv6.
      {"::ffff:0:0/96", "[::ffff:127.0.0.2]"},
      {"::ffff:0:0/96 in capitals", "[::FFFF:7F00:2]"},
      {"::ffff:0:0:0/96", "[::ffff:0:7f00:2]"},
      {"::ffff:0:0:0/96, router", "[::ffff:0:c0a8:101]"},
      {"64:ff9b::/96", "[64:ff9b::7f00:2]"},
      {"64:ff9b:1::/48", "[64:ff9b:1::c0a8:101]"},
      {"2002::/16", "[2002:7f00:2::]"},
      {"2002::/16, metadata", "[2002:a9fe:a9fe::1]"},
      {"::/96", "[::127.0.0.2]"},
      {"::/96, router", "[::c0a8:101]"},
      // IPv4 spellings, as libcurl reads them.
      {"decimal", "2130706434"},
      {"octal", "0177.0.0.2"},
      {"hex", "0x7f000002"},
      {"hex parts", "0x7f.0x0.0x0.0x2"},
      {"short", "127.2"},
      {"short, router", "192.168.257"},
      {"decimal, router", "3232235777"},
      {"octal, router", "0300.0250.01.01"},
      {"hex, router", "0xc0a80101"},
      {"final dot", "127.0.0.2."},
      {"hex with a final dot", "0x7f.2."},
      // Names.
      {"localhost", "localhost"},
      {"localhost in capitals with a final dot", "LocalHost."},
      {"a localhost name", "pictures.localhost"},
      {"a name of loopback", "private.test"},
      {"a percent-encoded name", "private%2etest"},
      {"a name of the router", "router.test"},
      {"a name of IPv6 loopback", "v6.test"},
      {"a name of a translated loopback", "mapped.test"},
      {"a name of a public and a private address", "mixed.test"},
      // International names, in the ASCII form libcurl would look up.
      {"an international name of loopback", "priv\xc3\xa9.test"},
      {"localhost with an ideographic full stop", "localhost\xe3\x80\x82"},
  };
  // The machine's own names, as far as its hosts file has them.
  char machine[256] = {};
  ::gethostname(machine, sizeof machine - 1);
  for (const std::string& name : {std::string("ip6-localhost"), std::string(machine)}) {
    const std::vector<std::string> addresses = HostsFileAddresses(name);
    if (addresses.empty() || addresses == std::vector<std::string>{"127.0.0.1"}) continue;
    hosts.push_back({"the hosts file's " + name, name});
  }

  enum class Way { kPage, kRedirect };
  const std::string port = std::to_string(loopback_.Port());
  int hop = 0;
  for (const Host& host : hosts) {
    for (const bool secure : {false, true}) {
      for (const Way way : {Way::kPage, Way::kRedirect}) {
        for (const bool noProxy : {false, true}) {
          SCOPED_TRACE(host.label + (secure ? ", https" : ", http") + (way == Way::kPage ? ", page" : ", redirect") +
                       (noProxy ? ", no_proxy naming it" : ""));
          std::string bare = host.host;
          if (bare.front() == '[') bare = bare.substr(1, bare.find(']') - 1);
          ProxyEnvironment::Variables variables = {{"http_proxy", proxy_.Url()}, {"https_proxy", proxy_.Url()}};
          if (noProxy) variables.push_back({"no_proxy", bare});
          ProxyEnvironment env(variables);

          const std::string target = std::string(secure ? "https://" : "http://") + host.host + ":" + port + "/x.jpg";
          std::string address = target;
          if (way == Way::kRedirect) {
            TestServer& from = secure ? secure_ : plain_;
            const std::string path = "/hop" + std::to_string(++hop) + ".jpg";
            from.ServeRedirect(path, target);
            address = from.Url(path);
          }
          const std::size_t linesBefore = proxy_.RequestLines().size();

          HttpSend client;
          client.ConnectTimeoutSeconds = 5;
          client.StallTimeoutSeconds = 5;
          EXPECT_FALSE(client.HTTPMethod("GET", address));
          EXPECT_EQ(client.LastFailure(), HttpFailure::PrivateAddress) << client.LastError();

          // Only the hop to the public host went through the proxy.
          const std::vector<std::string> lines = proxy_.RequestLines();
          const std::vector<std::string> sent(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
          if (way == Way::kPage) {
            EXPECT_EQ(sent, std::vector<std::string>{});
          } else {
            const std::string publicHop = secure ? "CONNECT 127.0.0.1:" + std::to_string(secure_.Port()) + " HTTP/1.1"
                                                 : "GET http://127.0.0.1:" + std::to_string(plain_.Port()) + "/hop" +
                                                       std::to_string(hop) + ".jpg HTTP/1.1";
            EXPECT_EQ(sent, std::vector<std::string>{publicHop});
          }
          EXPECT_EQ(loopback_.TakeConnections(), 0);
          EXPECT_EQ(loopback6_.TakeConnections(), 0);
          // Asked about the public host, the desktop's proxy resolver looks
          // up the no_proxy entries themselves (the guard refuses that too);
          // nothing else is looked up, and nothing is connected.
          std::vector<std::string> connects;
          for (const std::string& record : GuardedConnects()) {
            if (noProxy && record.rfind("lookup ", 0) == 0 && bare.find(record.substr(7)) != std::string::npos)
              continue;
            connects.push_back(record);
          }
          EXPECT_EQ(connects, std::vector<std::string>{});
          ClearGuardedConnects();
        }
      }
    }
  }
  std::setlocale(LC_ALL, locale.c_str());
}

// The same table's public host in the same spellings goes through: the
// refusals above are the guard's, not the proxy's or the test's.
TEST_F(PrivateNetworkGuardTest, APublicHostGoesThroughTheProxyInEachSpelling) {
  ProxyEnvironment env({{"http_proxy", proxy_.Url()}, {"https_proxy", proxy_.Url()}});
  const std::string port = std::to_string(plain_.Port());
  plain_.ServeRedirect("/hop.jpg", "http://2130706433:" + port + "/x.jpg");
  for (const std::string& address : {"http://127.0.0.1:" + port + "/x.jpg", "http://2130706433:" + port + "/x.jpg",
                                     "http://0x7f.1:" + port + "/x.jpg", "http://127.0.0.1:" + port + "/hop.jpg"}) {
    SCOPED_TRACE(address);
    const std::size_t before = proxy_.RequestLines().size();
    HttpSend client;
    ASSERT_TRUE(client.HTTPMethod("GET", address)) << client.LastError();
    EXPECT_EQ(client.Document, "picture");
    EXPECT_GT(proxy_.RequestLines().size(), before);
  }
  EXPECT_EQ(proxy_.RequestLines().back(), "GET http://127.0.0.1:" + port + "/x.jpg HTTP/1.1");
  EXPECT_EQ(GuardedConnects(), std::vector<std::string>{});
}

// On a direct connection the address connected is judged as well: a name
// that leads to a public address when the program asks and to a private
// one when the connection is made is refused all the same.
TEST_F(PrivateNetworkGuardTest, ANameThatChangesItsAnswerIsRefusedOnTheAddressConnected) {
  ProxyEnvironment env;
  ServeChangingName rebinding("rebind.test", {"127.0.0.1"}, {"127.0.0.2"});
  HttpSend client;
  client.ConnectTimeoutSeconds = 5;
  EXPECT_FALSE(client.HTTPMethod("GET", "http://rebind.test:" + std::to_string(loopback_.Port()) + "/x.jpg"));
  EXPECT_EQ(client.LastFailure(), HttpFailure::PrivateAddress);
  EXPECT_NE(client.LastError().find("refused to connect to 127.0.0.2"), std::string::npos) << client.LastError();
  EXPECT_EQ(loopback_.TakeConnections(), 0);
  EXPECT_EQ(GuardedConnects(), std::vector<std::string>{});
}

// A name whose look-up never answers holds the request no longer than the
// connect time-out, the window's observer has its turns meanwhile, and
// leaving ends the request at once; the proxy hears of none of it.
TEST_F(PrivateNetworkGuardTest, ANameThatNeverResolvesIsGivenUpAtTheConnectTimeout) {
  ProxyEnvironment env({{"http_proxy", proxy_.Url()}, {"https_proxy", proxy_.Url()}});
  HoldLookups held("slow.test");
  const std::string address = "https://slow.test:" + std::to_string(secure_.Port()) + "/x.jpg";
  {
    CountingObserver observer;
    HttpSend client;
    client.SetWaitContext(&observer);
    client.ConnectTimeoutSeconds = 1;
    EXPECT_FALSE(client.HTTPMethod("GET", address));
    EXPECT_EQ(client.LastFailure(), HttpFailure::ConnectTimeout);
    EXPECT_EQ(client.LastError(), "the name slow.test did not resolve within 1 s");
    EXPECT_GT(observer.wakes, 0);
  }
  {
    CountingObserver observer(3);
    HttpSend client;
    client.SetWaitContext(&observer);
    EXPECT_FALSE(client.HTTPMethod("GET", address));
    EXPECT_EQ(client.LastFailure(), HttpFailure::Abandoned);
  }
  EXPECT_TRUE(proxy_.RequestLines().empty());
  EXPECT_EQ(GuardedConnects(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pixharbor::test
