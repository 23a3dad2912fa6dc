// Requests through the proxy that GNOME's proxy settings name, read by GIO's
// GNOME resolver (a GNOME session: XDG_CURRENT_DESKTOP=GNOME), against a
// real proxy (tinyproxy) in front of the local test servers.  The settings
// live in an in-memory settings store of this process, which the resolver
// reads as it would read the desktop's.  GIO picks its resolver once per
// process, so these cases have a test program of their own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/http_send.h"
#include "proxy_environment.h"
#include "test_server.h"
#include "tiny_proxy.h"

namespace pixharbor::test {
namespace {

struct SettingsDeleter {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Settings = std::unique_ptr<GSettings, SettingsDeleter>;

class ProxyGnomeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before GIO's first look at either.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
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

}  // namespace
}  // namespace pixharbor::test
