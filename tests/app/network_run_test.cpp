// A search and a download run in the real window, with a result page that
// names private addresses: for a public search host only the public
// picture is saved; for a local one every picture is.  The search's own
// connection tells the run where the search host is.
//
// Every connect() of this process goes through the guard of
// connect_guard.h: nothing goes out to an address outside loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "connect_guard.h"
#include "folder_snapshot.h"
#include "gtk_fixture.h"
#include "platform/net/peer_check.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor {
namespace {

class NetworkRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttp);
    const std::string port = std::to_string(pictures_->Port());
    for (const char* name : {"a", "b", "c", "d"})
      pictures_->ServeBytes(std::string("/") + name + ".png", test::EncodedPicture("png", 4, 4, name[0]), "image/png");
    pictures_->ServeRedirect("/hop.png", "http://[fd12:3456::1]:" + port + "/d.png");
    const std::string page = "<img src=\"http://127.0.0.1:" + port + "/a.png\">\n" +    // public stand-in
                             "<img src=\"http://10.1.2.3:" + port + "/b.png\">\n" +     // a literal
                             "<img src=\"http://camera.test:" + port + "/c.png\">\n" +  // a name
                             "<img src=\"http://127.0.0.1:" + port + "/hop.png\">\n";   // a redirect
    search_->ServeBytes("/search", page, "text/html");
    SetResolveForTesting({"camera.test:" + port + ":192.168.1.20"});
    test::ClearGuardedConnects();
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  }
  void TearDown() override {
    SetResolveForTesting({});
    SetPublicAddressesForTesting({});
    SetSearchHostPlace(SearchHostPlace::Unknown);
  }

  // Searches, then downloads what was found into a new folder; returns the
  // folder.
  std::filesystem::path SearchAndDownload() {
    form_->Edit1.set_text("red car");
    test::Click(form_->Image4);
    EXPECT_EQ(form_->UrlList.size(), 4u);
    const std::filesystem::path folder = dir_.Path() / "out";
    form_->Edit4.set_text(folder.string());
    form_->Image3Click();
    return folder;
  }

  std::unique_ptr<test::TestServer> search_;
  std::unique_ptr<test::TestServer> pictures_;
  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
};

TEST_F(NetworkRunTest, APublicSearchHostsPageCannotReachPrivateAddresses) {
  // The servers on 127.0.0.1 stand for hosts on the internet, the search
  // host among them.
  SetPublicAddressesForTesting({"127.0.0.1"});
  const std::filesystem::path folder = SearchAndDownload();
  EXPECT_EQ(CurrentSearchHostPlace(), SearchHostPlace::Public);
  EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{folder.string() + "/a.png"});
  EXPECT_EQ(test::EntryNames(folder), std::set<std::string>{"a.png"});
  EXPECT_EQ(test::GuardedConnects(), std::vector<std::string>{}) << "refused before connecting";
  // The run sends them at once, so they may arrive in either order.
  std::multiset<std::string> paths;
  for (const auto& request : pictures_->Requests()) paths.insert(request.path);
  EXPECT_EQ(paths, (std::multiset<std::string>{"/a.png", "/hop.png"}));
}

TEST_F(NetworkRunTest, ALocalSearchHostsPageReachesThemAll) {
  const std::string port = std::to_string(pictures_->Port());
  std::filesystem::path folder;
  {
    // What the check lets through lands on the picture server.
    test::DivertConnects divert(pictures_->Port());
    folder = SearchAndDownload();
  }
  EXPECT_EQ(CurrentSearchHostPlace(), SearchHostPlace::Local);
  // Named after the page address, as every redirected picture is.
  EXPECT_EQ(test::EntryNames(folder), (std::set<std::string>{"a.png", "b.png", "c.png", "hop.png"}));
  EXPECT_EQ(form_->ListBox2.Count(), 4u);
  EXPECT_EQ(test::GuardedConnects(),
            (std::vector<std::string>{"10.1.2.3 " + port, "192.168.1.20 " + port, "fd12:3456::1 " + port}));
}

}  // namespace
}  // namespace pixharbor
