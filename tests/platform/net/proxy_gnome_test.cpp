// Requests through the proxy that GNOME's proxy settings name, read by GIO's
// GNOME resolver (a GNOME session: XDG_CURRENT_DESKTOP=GNOME), against a
// real proxy (tinyproxy) in front of the local test servers.  The settings
// live in an in-memory settings store of this process, which the resolver
// reads as it would read the desktop's.  GIO picks its resolver once per
// process, so these cases have a test program of their own.  GNOME's
// automatic mode asks GLib's proxy script runner (glib-pacrunner) over the
// session bus: the test starts a bus of its own for it.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "counting_observer.h"
#include "failures/failure_reason.h"
#include "loopback_address.h"
#include "platform/net/http_send.h"
#include "platform/net/transfer_pool.h"
#include "platform/waits/wait_context.h"
#include "proxy_environment.h"
#include "search/search_failure.h"
#include "session_bus.h"
#include "test_server.h"
#include "tiny_proxy.h"

namespace pixharbor::test {
namespace {

struct SettingsDeleter {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Settings = std::unique_ptr<GSettings, SettingsDeleter>;

extern "C" char** environ;

// A proxy configuration script address that takes connections and never
// answers: a listener on 127.0.0.1 that is never accepted from, whose
// queue holds the connections made to it.
class SilentScriptHost {
 public:
  SilentScriptHost() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
  }
  ~SilentScriptHost() {
    for (int fd : held_) ::close(fd);
    ::close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }
  // Waits until the script runner has connected; the connection is held
  // open, unanswered.
  bool WaitForConnection() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        held_.push_back(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

// The test's own session bus, which starts the proxy script runner when the
// resolver first asks for it.
test::SessionBus* theBus = nullptr;

class ProxyGnomeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before GIO's first look at either.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    theBus = new test::SessionBus(test::BusServices::kInstalled);
    if (!theBus->Address().empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", theBus->Address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete theBus;
    theBus = nullptr;
  }

  ProxyGnomeTest()
      : env_(ProxyEnvironment::Variables{{"XDG_CURRENT_DESKTOP", "GNOME"}}),
        plain_(Transport::kHttp),
        secure_(Transport::kHttps),
        proxy_({plain_.Port(), secure_.Port()}),
        proxySettings_(g_settings_new("org.gnome.system.proxy")),
        http_(g_settings_new("org.gnome.system.proxy.http")),
        https_(g_settings_new("org.gnome.system.proxy.https")) {
    for (TestServer* server : {&plain_, &secure_}) server->ServeBytes("/page", "<html>page</html>\n");
  }

  ~ProxyGnomeTest() override {
    for (GSettings* settings : {proxySettings_.get(), http_.get(), https_.get()}) {
      g_autoptr(GSettingsSchema) schema = nullptr;
      g_object_get(settings, "settings-schema", &schema, nullptr);
      gchar** keys = g_settings_schema_list_keys(schema);
      for (gchar** key = keys; *key != nullptr; ++key) g_settings_reset(settings, *key);
      g_strfreev(keys);
    }
  }

  void Manual(GSettings* kind, int port, std::vector<const char*> ignore = {"localhost"}) {
    g_settings_set_string(kind, "host", "127.0.0.1");
    g_settings_set_int(kind, "port", port);
    ignore.push_back(nullptr);
    g_settings_set_strv(proxySettings_.get(), "ignore-hosts", ignore.data());
    g_settings_set_string(proxySettings_.get(), "mode", "manual");
  }

  ProxyEnvironment env_;
  TestServer plain_;
  TestServer secure_;
  TinyProxy proxy_;
  Settings proxySettings_;
  Settings http_;
  Settings https_;
};

TEST_F(ProxyGnomeTest, ManualHttpProxyCarriesPlainRequests) {
  Manual(http_.get(), proxy_.Port());
  HttpSend client;
  ASSERT_TRUE(client.HTTPMethod("GET", plain_.Url("/page"))) << client.LastError();
  EXPECT_EQ(client.Document, "<html>page</html>\n");
  EXPECT_EQ(proxy_.RequestLines(),
            std::vector<std::string>{"GET http://127.0.0.1:" + std::to_string(plain_.Port()) + "/page HTTP/1.1"});
  ASSERT_EQ(plain_.RequestCount(), 1u);
  EXPECT_NE(plain_.Requests()[0].Header("Via").find("tinyproxy"), std::string::npos);
}

TEST_F(ProxyGnomeTest, ManualHttpsProxyTunnelsSecureRequests) {
  Manual(https_.get(), proxy_.Port());
  HttpSend client;
  ASSERT_TRUE(client.HTTPMethod("GET", secure_.Url("/page"))) << client.LastError();
  EXPECT_EQ(client.Document, "<html>page</html>\n");
  EXPECT_EQ(proxy_.RequestLines(),
            std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(secure_.Port()) + " HTTP/1.1"});
  EXPECT_EQ(secure_.RequestCount(), 1u);
}

TEST_F(ProxyGnomeTest, IgnoredHostsAndModeNoneGoDirect) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  struct Case {
    std::string label;
    const char* mode;
    std::vector<const char*> ignore;
  };
  const std::vector<Case> cases = {
      {"the host is among the ignored hosts", "manual", {"localhost", "127.0.0.1"}},
      {"the address is in an ignored network", "manual", {"127.0.0.0/8"}},
      // The desktop's settings count, not variables left in the environment.
      {"mode none", "none", {"localhost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProxyEnvironment env(ProxyEnvironment::Variables{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"https_proxy", closed}});
    Manual(https_.get(), proxy_.Port(), c.ignore);
    g_settings_set_string(proxySettings_.get(), "mode", c.mode);
    secure_.ClearRequests();
    HttpSend client;
    EXPECT_TRUE(client.HTTPMethod("GET", secure_.Url("/page"))) << client.LastError();
    EXPECT_EQ(secure_.RequestCount(), 1u);
    EXPECT_TRUE(proxy_.RequestLines().empty());
    EXPECT_EQ(proxy_.ConnectionCount(), 0u);
  }
}

TEST_F(ProxyGnomeTest, AProxyThatIsNotThereFailsTheRequest) {
  Manual(https_.get(), ClosedLoopbackPort());
  HttpSend client;
  EXPECT_FALSE(client.HTTPMethod("GET", secure_.Url("/page")));
  EXPECT_EQ(secure_.RequestCount(), 0u);
}

// GNOME's automatic mode with a script address that never answers: the
// request fails once its bound has passed, with the reason the window shows,
// and the window's observer has its turns meanwhile; leaving ends it at
// once, in a single request and in the run's pool alike.
TEST_F(ProxyGnomeTest, AProxyScriptThatNeverAnswersFailsTheRequestAtTheBound) {
  ASSERT_FALSE(theBus->Address().empty()) << "no session bus (package dbus)";
  SilentScriptHost script;
  g_settings_set_string(proxySettings_.get(), "autoconfig-url", script.Url().c_str());
  // The test's hosts are on loopback, which the settings leave out by
  // default.
  const char* ignoreNone[] = {nullptr};
  g_settings_set_strv(proxySettings_.get(), "ignore-hosts", ignoreNone);
  g_settings_set_string(proxySettings_.get(), "mode", "auto");
  {
    CountingObserver observer;
    HttpSend client;
    client.SetWaitContext(&observer);
    client.ProxyLookupSeconds = 1;
    EXPECT_FALSE(client.HTTPMethod("GET", secure_.Url("/page")));
    EXPECT_EQ(client.LastFailure(), HttpFailure::ProxyUnanswered) << client.LastError();
    EXPECT_EQ(client.LastError(), "the proxy configuration did not answer within 1 s");
    EXPECT_EQ(ReasonText(FetchFailureReason(client)), "the proxy configuration did not answer within 1 s");
    const std::optional<FailureReason> search = SearchFailureReason(client);
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(ReasonText(*search), "the proxy configuration did not answer within 1 s");
    EXPECT_GT(observer.wakes, 0);
  }
  // The script runner did ask the script's address, and holds on.
  EXPECT_TRUE(script.WaitForConnection());
  {
    CountingObserver observer(3);
    HttpSend client;
    client.SetWaitContext(&observer);
    EXPECT_FALSE(client.HTTPMethod("GET", secure_.Url("/page")));
    EXPECT_EQ(client.LastFailure(), HttpFailure::Abandoned) << client.LastError();
  }
  {
    CountingObserver observer(3);
    TransferPool pool(&observer);
    HttpSend client;
    bool ended = false;
    ASSERT_TRUE(pool.Start(client, "GET", secure_.Url("/page"), [&ended](bool) { ended = true; }));
    EXPECT_FALSE(pool.WaitUntil([&ended] { return ended; }));
    EXPECT_GE(observer.wakes, 3);
    EXPECT_EQ(pool.Running(), 1u);
    pool.CancelAll();
    EXPECT_FALSE(ended);
  }
  EXPECT_EQ(secure_.RequestCount(), 0u);
  EXPECT_TRUE(proxy_.RequestLines().empty());
}

}  // namespace
}  // namespace pixharbor::test
