// Leaving the program while it waits on a server that sends a byte now and
// then, or on the picture test of a file that takes seconds to decode, as a
// user would with the mouse or the keyboard: the exit button and the
// window's close button, or Ctrl+Q and Ctrl+W, end it at once, whether a search, a download or a picture test is under
// way; the transfer or test is given up (every worker testing pictures
// ahead too), nothing more is fetched and nothing is left in the output
// folder.  Left between two addresses, at the run's pauses, it ends as
// soon, with the pictures saved so far whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "app/form_layout.h"
#include "gtk_fixture.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

using std::chrono::milliseconds;

// More than the run sends at once to one host (4), so that a request sent
// after leaving would show.
constexpr int kPictures = 6;
constexpr std::size_t kPerHost = 4;
// A byte every 2 s: far from the stall bound, so only leaving ends the wait.
constexpr milliseconds kTrickle(2000);

// Whether process `pid` is still there and not a zombie.
bool ProcessRuns(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.compare(nameEnd, 3, ") Z") != 0;
}

enum class During { kSearch, kDownload, kPictureTest, kTestsAhead };
enum class Leave { kExitButton, kCloseButton, kCtrlQ, kCtrlW };

class RunExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's temporary folder, which must be as empty after it as
    // the output folder.
    const char* before = std::getenv("TMPDIR");
    if (before != nullptr) tmpdirBefore_ = before;
    setenv("TMPDIR", staging_.Path().c_str(), 1);
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttp);
    page_ = "<html>";
    for (int i = 0; i < kPictures; ++i) {
      const std::string path = "/trickle" + std::to_string(i) + ".png";
      pictures_->ServeTrickle(path, test::EncodedPicture("png", 6, 6 + i), kTrickle, "image/png");
      page_ += "<img src=\"" + pictures_->Url(path) + "\">";
    }
    // A picture that arrives at once and whose test then takes seconds,
    // before the trickled ones: had the test ended before the leaving, the
    // picture would be kept or the next address asked for.
    static const std::string slow = test::SlowPng(16000, 16000);
    pictures_->ServeBytes("/slow.png", slow, "image/png");
    slowPage_ = "<html><img src=\"" + pictures_->Url("/slow.png") + "\">" + page_.substr(6);
    // A trickled picture, then pictures that take a while to test, each
    // within the share of pixels a worker testing ahead has: they are
    // tested ahead, several at once, while the first is on its way.
    static const std::string slowAhead = test::SlowPng(5700, 5700);
    aheadPage_ = "<html><img src=\"" + pictures_->Url("/trickle0.png") + "\">";
    for (std::size_t i = 1; i < kPerHost; ++i) {
      const std::string path = "/ahead" + std::to_string(i) + ".png";
      pictures_->ServeBytes(path, slowAhead, "image/png");
      aheadPage_ += "<img src=\"" + pictures_->Url(path) + "\">";
    }
    // Before the program starts: it inherits the trust in the test authority.
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
  }

  // Starts the program and brings it to the point where it waits on the
  // trickling server, or on the worker's answer.
  void StartWaiting(ProgramProcess& program, During during, unsigned long& window) {
    ASSERT_TRUE(program.Started());
    const auto found = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(found.has_value());
    window = *found;
    const test::ScreenPoint origin = test::WindowOrigin(window);
    if (during == During::kPictureTest) {
      search_->ServeBytes("/search", slowPage_, "text/html");
      test::StartRunByMouse(origin, *search_, *pictures_, dir_.Folder());
      // The whole picture has come once the worker decodes it.
      ASSERT_TRUE(program.WaitForBusyChild(test::kStateBound)) << "the picture test runs in the worker";
      return;
    }
    if (during == During::kTestsAhead) {
      search_->ServeBytes("/search", aheadPage_, "text/html");
      test::StartRunByMouse(origin, *search_, *pictures_, dir_.Folder());
      const auto end = std::chrono::steady_clock::now() + test::kStateBound;
      while (ChildrenTime(program.Pid()).size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(10));
      ASSERT_TRUE(program.WaitForBusyChild(test::kStateBound)) << "the pictures are tested ahead in workers";
      return;
    }
    // The trickling server's first byte has gone out once the count grows:
    // from then on the program waits for the second, 2 s later.
    const test::TestServer& trickling = during == During::kDownload ? *pictures_ : *search_;
    const std::size_t trickled = trickling.TrickledBytes();
    if (during == During::kDownload) {
      search_->ServeBytes("/search", page_, "text/html");
      test::StartRunByMouse(origin, *search_, *pictures_, dir_.Folder());
    } else {
      search_->ServeTrickle("/search", page_, kTrickle, "text/html");
      test::ClickAt(test::Centre(origin, "Edit4"));
      test::PressKeys("ctrl+a");
      test::TypeText(dir_.Folder());
      test::ClickAt(test::Centre(origin, "Edit1"));
      test::TypeText("red");
      test::ClickAt(test::Centre(origin, "Image4"));
      ASSERT_TRUE(search_->WaitForRequests(1, test::kStateBound));
    }
    // Past the first byte, into the wait for the second.
    ASSERT_TRUE(trickling.WaitForTrickledBytes(trickled + 1, test::kStateBound));
  }

  std::unique_ptr<test::TestServer> pictures_;
  std::unique_ptr<test::TestServer> search_;
  std::string page_;
  std::string slowPage_;
  std::string aheadPage_;
  void TearDown() override {
    if (tmpdirBefore_) {
      setenv("TMPDIR", tmpdirBefore_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  test::TempDir dir_;
  test::TempDir staging_;
  std::optional<std::string> tmpdirBefore_;
};

TEST_F(RunExitTest, LeavingDuringATransferOrAPictureTestEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    During during;
    Leave leave;
    std::size_t pictureRequests;
  };
  const Case cases[] = {
      // As many trickled pictures as go out at once to one host, and the
      // slow picture that came before them.
      {"exit button during a download", During::kDownload, Leave::kExitButton, kPerHost},
      {"close button during a download", During::kDownload, Leave::kCloseButton, kPerHost},
      {"exit button during the search", During::kSearch, Leave::kExitButton, 0},
      {"close button during the search", During::kSearch, Leave::kCloseButton, 0},
      {"exit button during a picture test", During::kPictureTest, Leave::kExitButton, kPerHost + 1},
      {"close button during a picture test", During::kPictureTest, Leave::kCloseButton, kPerHost + 1},
      {"exit button during tests ahead", During::kTestsAhead, Leave::kExitButton, kPerHost},
      {"Ctrl+Q during tests ahead", During::kTestsAhead, Leave::kCtrlQ, kPerHost},
      {"Ctrl+Q during a download", During::kDownload, Leave::kCtrlQ, kPerHost},
      {"Ctrl+W during a download", During::kDownload, Leave::kCtrlW, kPerHost},
      {"Ctrl+Q during the search", During::kSearch, Leave::kCtrlQ, 0},
      {"Ctrl+W during the search", During::kSearch, Leave::kCtrlW, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramProcess program(PIXHARBOR_TESTHOST);
    unsigned long window = 0;
    StartWaiting(program, c.during, window);
    if (HasFatalFailure()) return;
    // Several transfers under way when the user leaves.
    ASSERT_TRUE(pictures_->WaitForRequests(c.pictureRequests, std::chrono::seconds(10)));
    const std::vector<std::pair<pid_t, long long>> workers = ChildrenTime(program.Pid());
    if (c.during == During::kTestsAhead) {
      EXPECT_GE(workers.size(), 2u) << "several tests under way";
    }

    switch (c.leave) {
      case Leave::kExitButton:
        test::ClickAt(test::Centre(test::WindowOrigin(window), "Image2"));
        break;
      case Leave::kCloseButton:
        test::SendCloseRequest(window);
        break;
      case Leave::kCtrlQ:
        test::PressKeys("ctrl+q");
        break;
      case Leave::kCtrlW:
        test::PressKeys("ctrl+w");
        break;
    }
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(3)), 0) << "ended within 3 s, with status 0";
    for (const auto& [worker, time] : workers) EXPECT_FALSE(ProcessRuns(worker)) << "no worker is left: " << worker;
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(pictures_->RequestCount(), c.pictureRequests) << "nothing is fetched after leaving";
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      left += " " + entry.path().filename().string();
    EXPECT_EQ(left, "") << "the picture in flight is not kept";
    EXPECT_TRUE(std::filesystem::is_empty(staging_.Path())) << "nothing is left in the temporary folder";

    search_->ClearRequests();
    pictures_->ClearRequests();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove_all(entry);
  }
}

// Leaving between two addresses, while the run pauses: a list of small
// pictures that come at once, left once some are saved.  The program ends
// at once, the pictures saved stay whole, the ones on their way are given
// up and nothing is fetched after.
TEST_F(RunExitTest, LeavingBetweenTwoAddressesEndsTheProgramAtOnce) {
  constexpr int kQuick = 200;
  std::string page = "<html>";
  for (int i = 0; i < kQuick; ++i) {
    const std::string path = "/quick" + std::to_string(i) + ".png";
    pictures_->ServeBytes(path, test::EncodedPicture("png", 4, 4, i), "image/png");
    page += "<img src=\"" + pictures_->Url(path) + "\">";
  }
  const Leave leaves[] = {Leave::kExitButton, Leave::kCtrlQ};
  for (const Leave leave : leaves) {
    SCOPED_TRACE(leave == Leave::kExitButton ? "exit button" : "Ctrl+Q");
    ProgramProcess program(PIXHARBOR_TESTHOST);
    ASSERT_TRUE(program.Started());
    const auto found = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(found.has_value());
    search_->ServeBytes("/search", page, "text/html");
    test::StartRunByMouse(test::WindowOrigin(*found), *search_, *pictures_, dir_.Folder());
    // Some saved, most still to come: the run goes from one address to the
    // next, each with its pauses.
    const auto end = std::chrono::steady_clock::now() + test::kStateBound;
    while (std::filesystem::is_empty(dir_.Path()) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(5));
    ASSERT_FALSE(std::filesystem::is_empty(dir_.Path())) << "the run saved a picture";
    if (leave == Leave::kExitButton) {
      test::ClickAt(test::Centre(test::WindowOrigin(*found), "Image2"));
    } else {
      test::PressKeys("ctrl+q");
    }
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(3)), 0) << "ended within 3 s, with status 0";
    const std::size_t requests = pictures_->RequestCount();
    EXPECT_LT(requests, static_cast<std::size_t>(kQuick)) << "left before the end of the list";
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(pictures_->RequestCount(), requests) << "nothing is fetched after leaving";
    std::size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      ++saved;
      EXPECT_EQ(std::filesystem::file_size(entry.path()),
                test::EncodedPicture("png", 4, 4, std::stoi(entry.path().stem().string().substr(5))).size())
          << entry.path().filename() << " is whole";
    }
    EXPECT_LT(saved, static_cast<std::size_t>(kQuick));
    EXPECT_TRUE(std::filesystem::is_empty(staging_.Path())) << "nothing is left in the temporary folder";

    search_->ClearRequests();
    pictures_->ClearRequests();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove_all(entry);
  }
}

}  // namespace
}  // namespace pixharbor
