// The removal of what killed programs left never holds the window or the
// leaving of the program: with 100,000 leftovers to remove and one of them
// on a disk that does not answer, a run saves its pictures, the window is
// drawn, and the exit button, Ctrl+Q and the close button end the program.
// And leaving at any moment of a run onto exFAT, where files of ours have
// names, leaves none of them behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "folder_snapshot.h"
#include "gtk_fixture.h"
#include "killed_leftovers.h"
#include "loop_mount.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/leftovers.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int kLeftoverLedgers = 100;
constexpr int kLeftoversPerLedger = 1000;

// Leftovers of killed programs: 100,000 receive files under 100 ledgers,
// and one more ledger whose folder lies on a disk that stops answering, so
// that the removal cannot end before the test lets it.
class HeldLeftovers {
 public:
  HeldLeftovers() : mount_(test::ForeignFileSystem::kExfat, 16u << 20, true) {
    if (!mount_.Mounted()) {
      whyNot_ = mount_.WhyNot();
      return;
    }
    held_ = mount_.Path() / "held";
    fs::create_directory(held_);
    // The ledger knows the folder and its file by their numbers, which
    // through FUSE last only while the kernel remembers them: both are held
    // from the moment the killed program is gone.
    heldNumbers_ = test::HoldNumbers(held_);
    if (!test::LeaveReceiveFiles(held_, 1, 1)) {
      whyNot_ = "the leftovers could not be made";
      return;
    }
    for (FileDescriptor& file : test::HoldNumbers(held_)) heldNumbers_.push_back(std::move(file));
    if (!test::LeaveReceiveFiles(many_.Path(), kLeftoverLedgers, kLeftoversPerLedger)) {
      whyNot_ = "the leftovers could not be made";
      return;
    }
    if (!mount_.Freeze()) whyNot_ = "the exFAT process was not found";
  }

  const std::string& WhyNot() const { return whyNot_; }
  const fs::path& Many() const { return many_.Path(); }
  const fs::path& Held() const { return held_; }
  void Release() { mount_.Thaw(); }

 private:
  test::LoopMount mount_;
  test::TempDir many_;
  fs::path held_;
  std::vector<FileDescriptor> heldNumbers_;
  std::string whyNot_;
};

TEST(LeftoverRunTest, ARunSavesAndTheWindowDrawsWhileTheRemovalOfLeftoversIsHeld) {
  test::EnsureGtk();
  const test::StateSandbox state;
  HeldLeftovers leftovers;
  if (!leftovers.WhyNot().empty()) GTEST_SKIP() << leftovers.WhyNot();
  ASSERT_EQ(state.Ledgers().size(), static_cast<std::size_t>(kLeftoverLedgers + 1));

  test::TestServer server;
  std::vector<std::string> addresses;
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".png";
    server.ServeBytes(path, test::EncodedPicture("png", 4 + i, 4), "image/png");
    addresses.push_back(server.Url(path));
  }
  test::TempDir out;
  auto form = std::make_unique<TForm1>();
  form->show();
  ASSERT_TRUE(test::PumpUntil([&] { return form->get_mapped(); }));
  std::size_t draws = 0;
  form->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  form->UrlList = addresses;
  for (const auto& address : addresses) form->ListBox1.AddLine(address);
  form->Image3.SetEnabled(true);
  form->Edit4.set_text(out.Folder());

  // The whole run happens while the removal is held on the silent disk.
  form->Image3Click();
  ASSERT_NE(form->LeftoverRemoval(), nullptr);
  EXPECT_EQ(form->ListBox2.Count(), 3u);
  EXPECT_FALSE(form->LeftoverRemoval()->Finished());
  const std::size_t drawn = draws;
  form->queue_draw();
  EXPECT_TRUE(test::PumpUntil([&] { return draws > drawn; })) << "the window is drawn";
  EXPECT_FALSE(form->LeftoverRemoval()->Finished());

  // Once the disk answers, the removal ends, every leftover gone.
  leftovers.Release();
  ASSERT_TRUE(test::PumpUntil([&] { return form->LeftoverRemoval()->Finished(); }));
  const LeftoverCounts counts = form->LeftoverRemoval()->Counts();
  EXPECT_EQ(counts.ledgers, static_cast<std::size_t>(kLeftoverLedgers + 1));
  EXPECT_EQ(counts.files, static_cast<std::size_t>(kLeftoverLedgers * kLeftoversPerLedger + 1));
  EXPECT_TRUE(fs::is_empty(leftovers.Many()));
  EXPECT_TRUE(fs::is_empty(leftovers.Held()));
  EXPECT_TRUE(state.Ledgers().empty());
  EXPECT_EQ(test::EntryNames(out.Path()), (std::set<std::string>{"p0.png", "p1.png", "p2.png"}));
}

enum class Leave { kExitButton, kCtrlQ, kCloseButton };

void LeaveBy(Leave leave, unsigned long window) {
  switch (leave) {
    case Leave::kExitButton:
      test::ClickAt(test::Centre(test::WindowOrigin(window), "Image2"));
      break;
    case Leave::kCtrlQ:
      test::PressKeys("ctrl+q");
      break;
    case Leave::kCloseButton:
      test::SendCloseRequest(window);
      break;
  }
}

// The program as a process of its own, with its temporary folder, the
// search server on the test port (one for the whole test: the port is
// taken only once) and a picture server of its own.
class ProgramRun {
 public:
  ProgramRun(test::TestServer& search, const fs::path& temporary)
      : tmpdir_("TMPDIR", temporary.string()), search_(search) {
    search_.ClearRequests();
  }
  test::TestServer& Search() { return search_; }
  test::TestServer& Pictures() { return pictures_; }
  // Lists `paths` of the picture server on the result page.
  void Page(const std::vector<std::string>& paths) {
    std::string page = "<html>";
    for (const auto& path : paths) page += "<img src=\"" + pictures_.Url(path) + "\">";
    search_.ServeBytes("/search", page, "text/html");
  }

 private:
  test::ScopedVariable tmpdir_;
  test::TestServer pictures_{test::Transport::kHttp};
  test::TestServer& search_;
};

// In a build with the address sanitizer, its leak check at the end of the
// program stops every thread with ptrace; a thread held in a call on the
// silent disk cannot be stopped until the disk answers, so the check would
// hold the end the test waits for.  The program itself ends at once.
EnvironmentChanges WithoutLeakCheckAtTheEnd() {
  const char* options = std::getenv("ASAN_OPTIONS");
  std::string value = options != nullptr && *options != '\0' ? std::string(options) + ":" : std::string();
  return {{"ASAN_OPTIONS", value + "detect_leaks=0"}};
}

TEST(LeftoverRunTest, LeavingDuringTheRemovalOfLeftoversEndsTheProgram) {
  const test::StateSandbox state;
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  for (Leave leave : {Leave::kExitButton, Leave::kCtrlQ, Leave::kCloseButton}) {
    SCOPED_TRACE(static_cast<int>(leave));
    HeldLeftovers leftovers;
    if (!leftovers.WhyNot().empty()) GTEST_SKIP() << leftovers.WhyNot();
    const std::vector<std::string> before = state.Ledgers();
    test::TempDir out;
    test::TempDir temporary;
    ProgramRun run(search, temporary.Path());
    // A picture that trickles: the run waits on it when the user leaves.
    run.Pictures().ServeTrickle("/slow.png", test::EncodedPicture("png", 9, 9), milliseconds(2000), "image/png");
    run.Page({"/slow.png"});

    ProgramProcess program(PIXHARBOR_TESTHOST, WithoutLeakCheckAtTheEnd());
    ASSERT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(window.has_value());
    test::StartRunByMouse(test::WindowOrigin(*window), run.Search(), run.Pictures(), out.Folder());
    if (HasFatalFailure()) return;
    LeaveBy(leave, *window);
    EXPECT_EQ(program.WaitForExit(test::kStateBound), 0) << "the program ended, with status 0";

    // The removal never got past the silent disk: the program did not wait
    // for it.
    leftovers.Release();
    EXPECT_TRUE(fs::exists(leftovers.Held() / test::OwnPatternNames(leftovers.Held()).at(0)));
    const std::vector<std::string> after = state.Ledgers();
    for (const std::string& ledger : after)
      EXPECT_NE(std::find(before.begin(), before.end(), ledger), before.end()) << "a ledger of the program was left";
    EXPECT_TRUE(fs::is_empty(out.Path()));
    EXPECT_TRUE(fs::is_empty(temporary.Path()));
    // The next case starts from its own leftovers.
    RemoveLeftovers();
  }
}

TEST(LeftoverRunTest, LeavingAtRandomMomentsOntoExfatLeavesNoFileOfOurs) {
  const test::StateSandbox state;
  test::LoopMount exfat(test::ForeignFileSystem::kExfat, 64u << 20);
  if (!exfat.Mounted()) GTEST_SKIP() << exfat.WhyNot();
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  constexpr int kQuick = 6;
  constexpr int kTrickled = 3;
  std::vector<std::string> pictures;
  for (int i = 0; i < kQuick + kTrickled; ++i) pictures.push_back(test::EncodedPicture("png", 20 + i, 20));

  // The system's temporary folder is shared with whatever else runs: the
  // cases that receive there get a folder of the test's own in it.
  const test::TempDir systemTemporary;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const Leave leave = static_cast<Leave>(random() % 3);
    const std::size_t savedFirst = random() % 4;
    const milliseconds delay(random() % 300);
    const fs::path out = exfat.Path() / ("out" + std::to_string(seed));
    fs::create_directory(out);
    // Half the seeds receive into the output folder itself: the temporary
    // folder is on exFAT too, which takes no unnamed file.
    const fs::path temporary = seed % 2 == 0 ? exfat.Path() / ("tmp" + std::to_string(seed))
                                             : systemTemporary.Path() / ("tmp" + std::to_string(seed));
    fs::create_directory(temporary);

    ProgramRun run(search, temporary);
    std::vector<std::string> paths;
    for (int i = 0; i < kQuick + kTrickled; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".png";
      if (i < kQuick) {
        run.Pictures().ServeBytes(path, pictures[i], "image/png");
      } else {
        run.Pictures().ServeTrickle(path, pictures[i], milliseconds(1500), "image/png");
      }
      paths.push_back(path);
    }
    run.Page(paths);

    ProgramProcess program(PIXHARBOR_TESTHOST);
    ASSERT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(window.has_value());
    test::StartRunByMouse(test::WindowOrigin(*window), run.Search(), run.Pictures(), out.string() + "/");
    if (HasFatalFailure()) return;
    // The moment: once so many pictures are saved, and a little later.
    const auto saved = [&] {
      std::size_t count = 0;
      for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().filename().string().rfind(".pixharbor-", 0) != 0) ++count;
      return count;
    };
    for (int i = 0; i < 3000 && saved() < savedFirst; ++i) std::this_thread::sleep_for(milliseconds(10));
    std::this_thread::sleep_for(delay);
    LeaveBy(leave, *window);
    ASSERT_EQ(program.WaitForExit(test::kStateBound), 0) << "the program ended, with status 0";

    // Only whole pictures under their own names; nothing of ours.
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      const std::size_t index = name.size() > 5 && name[0] == 'p' ? std::stoul(name.substr(1)) : pictures.size();
      ASSERT_LT(index, pictures.size()) << "a file that is not a picture of the run";
      EXPECT_EQ(test::ReadFile(entry.path()), pictures[index]);
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << "the temporary folder kept a file";
    EXPECT_TRUE(state.Ledgers().empty()) << "the program's ledger was left";
    fs::remove_all(temporary);
  }
}

}  // namespace
}  // namespace pixharbor
