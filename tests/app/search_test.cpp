// A search in the real window against the local search server: the page
// view, the found addresses, the download button and each refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "platform/ui/error_report.h"
#include "test_server.h"
#include "text/display_text.h"

namespace pixharbor {
namespace {

// Drives the real TForm1 window through a search whose requests go to an HTTPS server inside the
// test program. A test stores a page for the server, fills in the form and starts the search with
// a click through the window or a direct call of Image4Click. It then compares what the window
// holds with the page: UrlList, the list boxes, the memo, the download button and the
// announcement. The page is shared with the server's handler under a mutex, and reported errors
// are collected in a vector that the tests read.
constexpr const char* kIconTail =
    "&tbm=isch&source=lnt&tbs=isz:i&sa=X&ved=0ahUKEwiI9eyxiobiAhUwAGMBHYpdBqMQpwUIIA&biw=1920&bih=911&dpr=1";

class SearchTest : public ::testing::Test {
 protected:
  // GTK must be up before the form is built. If the window is not mapped in time, the fatal
  // assertion here keeps the test body from running.
  void SetUp() override {
    test::EnsureGtk();
    server_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    // The page is read at each request, not when the handler is registered, so a test can set it
    // after the server has started.
    server_->Handle("/search", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.set_content(page_, "text/html");
    });
    SetErrorReportHandler([this](const std::string& message) { errors_.push_back(message); });
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  }
  // The handler captures the fixture, so it is taken out before errors_ is destroyed.
  void TearDown() override { SetErrorReportHandler({}); }

  void ServePage(std::string page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
  }
  std::string Base() const { return "https://127.0.0.1:" + std::to_string(test::kTestSearchPort); }

  // Leaves the window as a finished search would: a found address, a saved
  // file, a page and the download button enabled.
  void FillPreviousResults() {
    // ListBox1, ListBox2 and Memo1 are appended to, while UrlList is replaced. Calling this twice
    // without clearing in between leaves two rows in each list box but one address in UrlList.
    form_->ListBox1.AddLine("http://h/old.jpg");
    form_->UrlList = {"http://h/old.jpg"};
    form_->ListBox2.AddLine("/tmp/old.jpg");
    form_->Memo1.AppendLines({"old", "", "page"});
    form_->Image3.SetEnabled(true);
    form_->Image3.SetPicture(form_->ImageList1, kIconDownload);
  }

  // Declared before form_, so the window is destroyed first and the server outlives it.
  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> errors_;
  std::mutex mutex_;
  std::string page_;
};

TEST_F(SearchTest, AClickListsThePicturesOfTheResultPage) {
  // The third address is cut after its extension, which drops "?w=1", and appears again at the end
  // because duplicates are kept. The fourth runs across a line break and is found joined. The
  // fifth holds a byte that is not valid UTF-8; its literal is split there because "bad" consists
  // of hex digits and would otherwise extend the escape.
  ServePage(
      "<html><img src=\"http://127.0.0.1/a.jpg\">\r\n"
      "x=https://h/b.png; https://h/c.jpg?w=1\n"
      "<i>https://h/split\r\n.jpg</i> http://h/\xff"
      "bad.png\r"
      "https://h/c.jpg?w=1");
  // The outer blanks are dropped and the inner one becomes a plus sign, giving q=red+car.
  form_->Edit1.set_text("  red car ");
  test::Click(form_->Image4);

  const std::vector<std::string> expected = {"http://127.0.0.1/a.jpg",
                                             "https://h/b.png",
                                             "https://h/c.jpg",
                                             "https://h/split.jpg",
                                             "http://h/\xff"
                                             "bad.png",
                                             "https://h/c.jpg"};
  EXPECT_EQ(form_->UrlList, expected);
  EXPECT_EQ(form_->ListBox1.Lines(), expected);
  EXPECT_TRUE(form_->Image3.Enabled());
  EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownload);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(form_->Announcement1.Text(), "6 addresses found") << "told to assistive technology";

  const std::string address = Base() + "/search?q=red+car" + kIconTail;
  // The address, an empty line and five page lines: CR LF, a lone LF and a lone CR each end one
  // line. Unlike the address search, the memo keeps the split address on two lines.
  ASSERT_EQ(form_->Memo1.LineCount(), 7u);
  EXPECT_EQ(form_->Memo1.Line(0), address);
  EXPECT_EQ(form_->Memo1.Line(1), "");
  EXPECT_EQ(form_->Memo1.Line(2), "<html><img src=\"http://127.0.0.1/a.jpg\">");
  EXPECT_EQ(form_->Memo1.Line(4), "<i>https://h/split");
  EXPECT_EQ(form_->Memo1.Line(5),
            ".jpg</i> http://h/\xff"
            "bad.png");

  ASSERT_EQ(server_->RequestCount(), 1u);
  const auto request = server_->Requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/search?q=red+car" + std::string(kIconTail));
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.Header("User-Agent"),
            "Mozilla/5.0 (X11; Linux i686) AppleWebKit/537.17 (KHTML, like Gecko) Chrome/24.0.1312.27 "
            "Safari/537.17");
  EXPECT_EQ(request.Header("Accept"), "text/html");
}

// A row of the list as its view's model hands it to the renderer.
std::string ShownRow(ListBox& list, int index) {
  // Reads column 0 of a top-level row. gtk_tree_model_get returns a copy of the string, which has
  // to be freed here.
  GtkTreeModel* model = gtk_tree_view_get_model(list.View().gobj());
  GtkTreeIter iter;
  if (model == nullptr || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return "(no row)";
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  std::string shown = text == nullptr ? std::string() : text;
  g_free(text);
  return shown;
}

TEST_F(SearchTest, AnAddressOfManyMegabytesIsListedWholeAndShownCut) {
  // The prefix has 10 bytes and each repeat 17, so the loop ends at exactly 20,000,000 bytes and
  // the extension makes it 20,000,004. The repeats mix one-, two- and three-byte characters, so a
  // cut by bytes can fall inside a character.
  std::string huge = "https://h/";
  while (huge.size() < 20'000'000) huge += "caf\xC3\xA9-\xE4\xB8\xAD-photos/";
  huge += ".jpg";
  ServePage("<img src=\"" + huge + "\"><img src=\"http://h/small.png\">");
  form_->Edit1.set_text("red");
  // Taken before the click, so the search, the drawing and both selections count towards the
  // limit.
  const auto start = std::chrono::steady_clock::now();
  test::Click(form_->Image4);
  test::PumpFor(std::chrono::milliseconds(100));  // the lists are drawn

  ASSERT_EQ(form_->UrlList.size(), 2u);
  // Compared inside EXPECT_TRUE so that a failure prints the size, not two strings of 20 MB.
  EXPECT_TRUE(form_->UrlList[0] == huge) << "UrlList holds " << form_->UrlList[0].size() << " bytes";
  ASSERT_EQ(form_->ListBox1.Count(), 2u);
  EXPECT_TRUE(form_->ListBox1.Line(0) == huge) << "ListBox1 holds " << form_->ListBox1.Line(0).size() << " bytes";
  EXPECT_EQ(form_->ListBox1.Line(1), "http://h/small.png");
  const std::string shown = ShownRow(form_->ListBox1, 0);
  EXPECT_EQ(shown, ShownText(huge));
  EXPECT_LE(shown.size(), kShownBytes + 3);
  EXPECT_EQ(shown.compare(0, 100, huge, 0, 100), 0) << "the row begins with the address";
  EXPECT_EQ(ShownRow(form_->ListBox1, 1), "http://h/small.png");

  form_->ListBox1.SetSelected(0);
  test::PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(form_->ListBox1.Selected(), std::optional<std::size_t>(0));
  form_->ListBox1.SetTopIndex(1);
  form_->ListBox1.SetSelected(1);
  test::PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(form_->ListBox1.Selected(), std::optional<std::size_t>(1));
  // A generous bound: shaping the whole address took a minute here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(SearchTest, TheFilterLeavesOutMatchingAddresses) {
  ServePage("http://h/red_cat.jpg http://h/blue_dog.png http://h/cat_dog.jpg");
  form_->Edit1.set_text("pets");
  form_->CheckBox1.set_active(true);
  form_->Edit6.set_text("cat dog");
  // With "and" an address is left out only if it contains both words, so just cat_dog.jpg goes.
  form_->RadioButton5.set_active(true);  // "and"
  form_->Image4Click();
  EXPECT_EQ(form_->UrlList, (std::vector<std::string>{"http://h/red_cat.jpg", "http://h/blue_dog.png"}));

  // With "or" one word is enough: red_cat has "cat", blue_dog has "dog", and nothing remains.
  form_->RadioButton6.set_active(true);  // "or"
  form_->Image4Click();
  EXPECT_TRUE(form_->UrlList.empty());
  EXPECT_TRUE(form_->Image3.Enabled()) << "a scanned page enables the download button, found or not";
}

TEST_F(SearchTest, ExactSizeGoesIntoTheAddress) {
  ServePage("nothing here");
  form_->Edit1.set_text("red");
  form_->RadioButton1.set_active(true);
  // A zero side takes the value of the other one, so 0 by 600 is asked for as 600 by 600.
  form_->Edit2.set_text(" 0 ");
  form_->Edit3.set_text("600");
  form_->Image4Click();
  ASSERT_EQ(server_->RequestCount(), 1u);
  EXPECT_EQ(server_->Requests().at(0).target,
            "/search?q=red&biw=1920&bih=911&tbs=isz:ex,iszw:600,iszh:600&tbm=isch&source=lnt");
  EXPECT_TRUE(form_->UrlList.empty());
  EXPECT_TRUE(form_->Image3.Enabled());
}

TEST_F(SearchTest, RefusalsStopAtTheirStep) {
  ServePage("http://h/new.jpg");
  struct Case {
    const char* name;
    const char* include;
    bool exactSize;
    const char* width;
    const char* height;
    bool cleared;       // the lists were emptied before the refusal
    const char* error;  // the error report's text, if any
  };
  // The rows follow the order of the checks. An empty include text, a point or comma, or two sides
  // without a number stop the search before anything is cleared. "0" with "abc" gets past that and
  // is refused after the clearing. "2e3" and "inf" also get that far and fail at the conversion to
  // an integer.
  const Case cases[] = {
      {"empty include", "", false, "1920", "1080", false, nullptr},
      {"point in a size", "red", true, "1.5", "600", false, nullptr},
      {"comma in a size", "red", true, "1,920", "1080", false, nullptr},
      {"no number", "red", true, "abc", "xyz", false, nullptr},
      {"both empty", "red", true, "  ", "", false, nullptr},
      {"both zero", "red", true, "0", "abc", true, nullptr},
      {"exponent", "red", true, "2e3", "600", true, "\"2e3\" is an invalid integer"},
      {"infinity", "red", true, "inf", "600", true, "\"inf\" is an invalid integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillPreviousResults();
    errors_.clear();
    form_->Edit1.set_text(c.include);
    (c.exactSize ? form_->RadioButton1 : form_->RadioButton3).set_active(true);
    form_->Edit2.set_text(c.width);
    form_->Edit3.set_text(c.height);
    test::Click(form_->Image4);  // through the window, so errors reach the report

    // The count is never reset, so it covers the earlier cases too.
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form_->ListBox1.Count(), c.cleared ? 0u : 1u);
    EXPECT_EQ(form_->UrlList.size(), c.cleared ? 0u : 1u);
    EXPECT_EQ(form_->ListBox2.Count(), c.cleared ? 0u : 1u);
    EXPECT_EQ(form_->Memo1.LineCount(), c.cleared ? 0u : 3u);
    if (c.error) {
      EXPECT_EQ(errors_, std::vector<std::string>{c.error});
      EXPECT_TRUE(form_->Image3.Enabled()) << "the conversion error leaves the download button alone";
    } else {
      EXPECT_TRUE(errors_.empty());
      EXPECT_FALSE(form_->Image3.Enabled());
      EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownloadGrey);
    }
    // Cases that stop early keep their old rows, and the next FillPreviousResults would add to
    // them and upset the counts of 1 and 3.
    form_->ListBox1.Clear();
    form_->ListBox2.Clear();
    form_->Memo1.Clear();
  }
}

TEST_F(SearchTest, AnEmptyPageIsRefusedWithTheAddressShown) {
  // The null entry must come last, since the server is not started again after it.
  for (const char* page : std::initializer_list<const char*>{"", nullptr}) {
    FillPreviousResults();
    if (page) {
      ServePage(page);
    } else {
      // No server at all: the connection is refused.
      server_.reset();
    }
    form_->Edit1.set_text("red");
    form_->Image4Click();
    ASSERT_EQ(form_->Memo1.LineCount(), 2u);
    EXPECT_EQ(form_->Memo1.Line(0), Base() + "/search?q=red" + kIconTail);
    EXPECT_EQ(form_->Memo1.Line(1), "");
    EXPECT_EQ(form_->ListBox1.Count(), 0u);
    EXPECT_EQ(form_->ListBox2.Count(), 0u);
    EXPECT_TRUE(form_->UrlList.empty());
    EXPECT_FALSE(form_->Image3.Enabled());
    // A screen reader hears that nothing was found, and why.
    EXPECT_NE(form_->Memo1.FirstLineNote(), "");
    EXPECT_EQ(form_->Announcement1.Text(), "0 addresses found: " + form_->Memo1.FirstLineNote());
  }
}

TEST_F(SearchTest, APageOfLineBreaksIsScannedAndFindsNothing) {
  // CR LF, LF and CR make three line ends. The page is not empty, so it counts as scanned: the
  // button is enabled and the announcement gives no reason, though no text is left once the breaks
  // are removed.
  ServePage("\r\n\n\r");
  form_->Edit1.set_text("red");
  form_->Image4Click();
  EXPECT_EQ(form_->Memo1.LineCount(), 5u);  // address, empty line, three empty page lines
  EXPECT_TRUE(form_->UrlList.empty());
  EXPECT_TRUE(form_->Image3.Enabled());
  EXPECT_EQ(form_->PageText, "");
  EXPECT_EQ(form_->Announcement1.Text(), "0 addresses found");
}

}  // namespace
}  // namespace pixharbor
