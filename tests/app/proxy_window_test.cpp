// The whole program behind a proxy, as a user behind one meets it: a search
// and a download by mouse in the real window, with only tinyproxy leading to
// the test servers' ports as far as the program knows.  The proxy is named
// once by the environment's variables and once by GNOME's proxy settings,
// read from a settings file in a private configuration folder by the
// program's own process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "proxy_environment.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tiny_proxy.h"
#include "window_driving.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

TEST(ProxyWindowTest, SearchAndDownloadGoThroughTheDesktopsProxy) {
  test::TestServer pictures(test::Transport::kHttp);
  const std::string picture = test::EncodedPicture("png", 9, 7);
  pictures.ServeBytes("/red_car.png", picture, "image/png");
  // Before the program starts: it inherits the trust in the test authority.
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  search.ServeBytes("/search", "<html><img src=\"" + pictures.Url("/red_car.png") + "\"></html>", "text/html");
  test::TinyProxy proxy({search.Port(), pictures.Port()});

  test::TempDir config;
  const std::filesystem::path keyfile = config.Path() / "glib-2.0" / "settings" / "keyfile";
  std::filesystem::create_directories(keyfile.parent_path());
  test::WriteFile(keyfile,
                  "[system/proxy]\nmode='manual'\nignore-hosts=['localhost']\n\n"
                  "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                      std::to_string(proxy.Port()) +
                      "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(proxy.Port()) + "\n");
  struct Case {
    std::string name;
    test::ProxyEnvironment::Variables env;
  };
  const std::vector<Case> cases = {
      {"the proxy variables", {{"http_proxy", proxy.Url()}, {"https_proxy", proxy.Url()}}},
      {"GNOME's proxy settings",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config.Path()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    search.ClearRequests();
    pictures.ClearRequests();
    std::vector<std::string> expected = proxy.RequestLines();
    expected.push_back("CONNECT 127.0.0.1:" + std::to_string(search.Port()) + " HTTP/1.1");
    expected.push_back("GET " + pictures.Url("/red_car.png") + " HTTP/1.1");
    {
      test::ProxyEnvironment env(c.env);
      ProgramProcess program(PIXHARBOR_TESTHOST);
      ASSERT_TRUE(program.Started());
      const auto window = test::FindWindow("^Pixharbor v");
      ASSERT_TRUE(window.has_value());
      const test::ScreenPoint origin = test::WindowOrigin(*window);
      test::StartRunByMouse(origin, search, pictures, folder.Folder());
      if (HasFatalFailure()) return;
      const std::filesystem::path saved = folder.Path() / "red_car.png";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (test::ReadFile(saved) != picture && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(test::ReadFile(saved), picture) << "the picture is saved";
      test::ClickAt(test::Centre(origin, "Image2"));
      EXPECT_EQ(program.WaitForExit(std::chrono::seconds(10)), 0);
    }
    EXPECT_EQ(proxy.RequestLines(), expected);
    ASSERT_EQ(pictures.RequestCount(), 1u);
    EXPECT_NE(pictures.Requests()[0].Header("Via").find("tinyproxy"), std::string::npos);
    EXPECT_EQ(search.RequestCount(), 1u);
  }
}

}  // namespace
}  // namespace pixharbor
