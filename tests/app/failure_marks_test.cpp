// Failures the user can see, in the real window: each address that kept no
// picture is marked with its reason (tooltip and accessible description),
// a saved one is not, the marks go with a new search and with clear, and a
// search that fetched no page, or a page without a picture address, says
// why on the page view's first line.  A proxy that fails is named, and a
// full disk is the reason only of the rows it kept from being saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/Unit1.h"
#include "full_backlog.h"
#include "gtk_fixture.h"
#include "loopback_address.h"
#include "proxy_environment.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tiny_proxy.h"
#include "tmpfs_mount.h"

namespace pixharbor {
namespace {

// Holds a port of 127.0.0.1 without listening on it, so that connections
// to it are refused.
class RefusingPort {
 public:
  explicit RefusingPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = test::Loopback(port);
    // Connections of a server that had the port a moment ago may linger.
    const int reuse = 1;
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

class FailureMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  }

  // The found list as a search leaves it.
  void List(const std::vector<std::string>& addresses) {
    form_->UrlList = addresses;
    form_->ListBox1.Clear();
    for (const auto& address : addresses) form_->ListBox1.AddLine(address);
    form_->Image3.SetEnabled(true);
    form_->Image3.SetPicture(form_->ImageList1, kIconDownload);
  }

  // What assistive technology reads for the mark of row `row`.
  std::string AccessibleMark(std::size_t row) {
    AtkObject* table = form_->ListBox1.View().get_accessible()->gobj();
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), static_cast<gint>(row), 0);
    if (cell == nullptr) return "(no cell)";
    const char* description = atk_object_get_description(cell);
    std::string text = description == nullptr ? std::string() : description;
    g_object_unref(cell);
    return text;
  }

  // Height and left edge of the text of row `row` of ListBox1.
  std::pair<int, int> TextCellPlace(std::size_t row) {
    Gtk::TreeView& view = form_->ListBox1.View();
    Gtk::TreeViewColumn* text = view.get_column(view.get_n_columns() - 1);
    Gdk::Rectangle area;
    view.get_cell_area(Gtk::TreePath(std::to_string(row)), *text, area);
    return {area.get_height(), area.get_x()};
  }

  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
};

TEST_F(FailureMarksTest, EachAddressThatKeptNoPictureIsMarkedWithItsReason) {
  test::TestServer server;
  test::TestServer untrusted(test::Transport::kHttpsUntrusted);
  test::FullBacklog neverConnects;
  const std::string jpeg = test::EncodedPicture("jpeg", 40, 30);
  server.ServeBytes("/saved.png", test::EncodedPicture("png", 8, 8), "image/png");
  server.ServeBytes("/missing.jpg", "<html><body>Not Found</body></html>", "text/html", 404);
  server.ServeBytes("/page.jpg", "<!DOCTYPE html><html><head><title>cats</title></head></html>", "text/html");
  server.ServeBytes("/cut.jpg", jpeg.substr(0, jpeg.size() / 2), "image/jpeg");
  server.ServeBytes("/empty.png", "", "image/png");
  server.ServeBytes("/anim.png", test::TinyGif(), "image/gif");
  server.ServeCutOff("/broken.jpg", "\xFF\xD8\xFF", 5000);
  untrusted.ServeBytes("/u.jpg", jpeg, "image/jpeg");

  const struct {
    std::string address;
    std::string reason;  // empty: saved, no mark
  } cases[] = {
      {server.Url("/saved.png"), ""},
      {server.Url("/missing.jpg"), "the server answered 404"},
      {server.Url("/page.jpg"), "not a JPEG or PNG picture (an HTML page)"},
      {server.Url("/cut.jpg"), "a JPEG picture that is cut short or damaged"},
      {server.Url("/empty.png"), "not a JPEG or PNG picture (an empty file)"},
      {server.Url("/anim.png"), "not a JPEG or PNG picture (a GIF picture)"},
      {server.Url("/broken.jpg"), "the connection broke off"},
      {"https://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x.jpg", "the host refused the connection"},
      {untrusted.Url("/u.jpg"), "the secure connection failed: the server's certificate is not trusted"},
      // The program's own connect time-out: this row takes its 20 s.
      {"https://127.0.0.1:" + std::to_string(neverConnects.Port()) + "/slow.jpg",
       "no answer from the host within 20 s"},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  List(addresses);
  // The rows as the view lays them out once it has settled.
  form_->ListBox1.View().columns_autosize();
  ASSERT_TRUE(test::PumpUntil([&] { return TextCellPlace(0).first > 0; }));
  test::PumpFor(std::chrono::milliseconds(200));
  const int rowHeight = TextCellPlace(0).first;
  const bool scrollBarBefore = form_->ListBox1.get_hscrollbar()->get_visible();
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();

  ASSERT_EQ(form_->ListBox2.Count(), 1u);
  EXPECT_EQ(form_->ListBox1.Marks().Count(), std::size(cases) - 1);
  // The icon column takes its room beside the text, not above it: rows keep
  // their height, and no horizontal scroll bar appears.
  ASSERT_TRUE(test::PumpUntil([&] { return TextCellPlace(0).second > 0; }));
  EXPECT_EQ(TextCellPlace(0).first, rowHeight);
  EXPECT_EQ(form_->ListBox1.get_hscrollbar()->get_visible(), scrollBarBefore);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].address);
    EXPECT_EQ(form_->ListBox1.Marks().Reason(i), cases[i].reason);
    EXPECT_EQ(AccessibleMark(i), cases[i].reason);
  }
}

TEST_F(FailureMarksTest, AFolderThatCannotBeMadeIsTheReason) {
  test::TestServer server;
  server.ServeBytes("/a.png", test::EncodedPicture("png", 8, 8), "image/png");
  List({server.Url("/a.png")});
  const std::string folder = (dir_.Path() / "missing" / "out").string();
  form_->Edit4.set_text(folder);
  form_->Image3Click();
  // Nothing is fetched: the reason stands beside the folder field.
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_EQ(form_->ListBox1.Marks().Count(), 0u);
  EXPECT_EQ(form_->Edit4.get_icon_tooltip_text(Gtk::ENTRY_ICON_SECONDARY),
            "cannot make the folder " + folder + "/: the folder " + dir_.Folder() + "missing/ does not exist");
}

TEST_F(FailureMarksTest, MarksGoWithClearAndWithANewSearchAndASavedRowLosesItsMark) {
  test::TestServer server;
  server.ServeBytes("/a.png", "not yet", "text/plain");
  List({server.Url("/a.png")});
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  ASSERT_EQ(form_->ListBox1.Marks().Reason(0), "not a JPEG or PNG picture (plain text)");
  // Fetched again once it is a picture: the mark of the earlier run goes.
  server.ServeBytes("/a.png", test::EncodedPicture("png", 8, 8), "image/png");
  form_->Image3Click();
  EXPECT_EQ(form_->ListBox1.Marks().Count(), 0u);

  server.ServeBytes("/a.png", "", "image/png");
  form_->Image3Click();
  ASSERT_EQ(form_->ListBox1.Marks().Count(), 1u);
  form_->Image5Click();
  EXPECT_EQ(form_->ListBox1.Marks().Count(), 0u);
  EXPECT_FALSE(form_->ListBox1.View().get_column(0)->get_visible()) << "the icon column goes with the marks";

  // A new search empties the list and its marks.
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  search.ServeBytes("/search", "<a href=\"https://h/one.jpg\">", "text/html");
  List({server.Url("/a.png")});
  form_->Image3Click();
  ASSERT_EQ(form_->ListBox1.Marks().Count(), 1u);
  form_->Edit1.set_text("red");
  form_->Image4Click();
  EXPECT_EQ(form_->ListBox1.Lines(), std::vector<std::string>{"https://h/one.jpg"});
  EXPECT_EQ(form_->ListBox1.Marks().Count(), 0u);
  EXPECT_EQ(form_->Memo1.FirstLineNote(), "") << "a search that found its page has no note";
}

TEST_F(FailureMarksTest, ASearchThatFoundNoAddressSaysWhyOnTheFirstLine) {
  const struct {
    const char* label;
    int status;  // 0: no server at all
    std::string body;
    std::string note;
    bool scanned;  // a page came and was scanned: the download button is enabled
  } cases[] = {
      {"nobody answers", 0, "", "the host refused the connection", false},
      {"an error status", 503, "<html>busy</html>", "the server answered 503", true},
      {"an empty page", 200, "", "the server answered with an empty page", false},
      {"a page without picture addresses", 200, "<html><img src=\"https://h/a.gif\"> no pictures</html>\n",
       "no picture addresses on this page", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<test::TestServer> search;
    std::unique_ptr<RefusingPort> refusing;
    if (c.status == 0) {
      refusing = std::make_unique<RefusingPort>(test::kTestSearchPort);
      ASSERT_TRUE(refusing->Held()) << "the search port is taken by another program";
    } else {
      search = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
      search->ServeBytes("/search", c.body, "text/html", c.status);
    }
    form_->Edit1.set_text("red");
    form_->Image4Click();
    EXPECT_EQ(form_->Memo1.FirstLineNote(), c.note);
    EXPECT_EQ(form_->Memo1.TextArea().get_accessible()->get_description(), c.note);
    EXPECT_TRUE(form_->Memo1.TextArea().get_has_tooltip());
    EXPECT_EQ(form_->Image3.Enabled(), c.scanned);
    EXPECT_TRUE(form_->UrlList.empty());
    // The page view keeps the seed's lines: the address and an empty line.
    ASSERT_GE(form_->Memo1.LineCount(), 2u);
    EXPECT_EQ(form_->Memo1.Line(1), "");
  }
  form_->Image5Click();
  EXPECT_EQ(form_->Memo1.FirstLineNote(), "");
  EXPECT_FALSE(form_->Memo1.TextArea().get_has_tooltip());
}

TEST_F(FailureMarksTest, AProxyThatCannotBeReachedOrWillNotConnectIsNamed) {
  test::TestServer server;
  server.ServeBytes("/a.png", test::EncodedPicture("png", 8, 8), "image/png");
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  search.ServeBytes("/search", "<a href=\"https://h/one.jpg\">", "text/html");
  test::TinyProxy refusing({server.Port(), test::kTestSearchPort}, test::TinyProxy::Policy::kRefuse);
  const std::string closed = "127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
  const std::string refuse = "127.0.0.1:" + std::to_string(refusing.Port());
  const struct {
    const char* label;
    std::string proxy;  // https_proxy
    std::string reason;
  } cases[] = {
      {"nothing listens on the proxy's port", "http://" + closed, "could not reach the proxy " + closed},
      {"nothing listens on the SOCKS proxy's port", "socks5://" + closed, "could not reach the proxy " + closed},
      {"the proxy refuses the tunnel", "http://" + refuse,
       "the proxy " + refuse + " answered 403 instead of connecting to the host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ProxyEnvironment environment({{"https_proxy", c.proxy}});
    List({server.Url("/a.png")});
    form_->Edit4.set_text(dir_.Folder());
    form_->Image3Click();
    EXPECT_EQ(form_->ListBox1.Marks().Reason(0), c.reason);
    EXPECT_EQ(AccessibleMark(0), c.reason);

    form_->Edit1.set_text("red");
    form_->Image4Click();
    EXPECT_EQ(form_->Memo1.FirstLineNote(), c.reason);
  }
  EXPECT_EQ(search.RequestCount(), 0u) << "no request went past the proxy";
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(FailureMarksTest, OnAFullDiskOnlyThePicturesTakeTheDisksReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk needs a small tmpfs, and mounting one needs root";
  test::TmpfsMount disk(dir_.Path() / "disk", "size=256k");
  if (!disk.Mounted()) GTEST_SKIP() << "this system refuses to mount a tmpfs, so a full disk cannot be made";
  ASSERT_TRUE(disk.FillUp());

  test::TestServer server;
  server.ServeBytes("/one.jpg", test::EncodedPicture("jpeg", 40, 30), "image/jpeg");
  server.ServeBytes("/missing.jpg", "<html><body>Not Found</body></html>", "text/html", 404);
  server.ServeBytes("/page.jpg", "<!DOCTYPE html><html><head><title>cats</title></head></html>", "text/html");
  server.ServeBytes("/two.png", test::EncodedPicture("png", 8, 8), "image/png");
  const std::string full = "could not save: the disk of the folder " + disk.Path().string() + " is full";
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {server.Url("/one.jpg"), full},
      {server.Url("/missing.jpg"), "the server answered 404"},
      {server.Url("/page.jpg"), "not a JPEG or PNG picture (an HTML page)"},
      {server.Url("/two.png"), full},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  List(addresses);
  form_->Edit4.set_text(disk.Path().string());
  form_->Image3Click();
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].address);
    EXPECT_EQ(form_->ListBox1.Marks().Reason(i), cases[i].reason);
  }
}

}  // namespace
}  // namespace pixharbor
