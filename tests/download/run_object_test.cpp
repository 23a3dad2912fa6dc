// The download run as one object, handed a wait context: its addresses
// taken by place, each saved as the single download saves it; and once the
// context says to stop (or to leave), whatever the run waits on at that
// moment (a request, the picture test at an address's turn in its own
// worker or in an idle worker of the pool) ends in that turn, every later
// address ends at once as a failed fetch, nothing more is sent or saved,
// and no worker is left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/download_run.h"
#include "platform/files/open_folder.h"
#include "platform/waits/wait_context.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor {
namespace {

using std::chrono::milliseconds;

// The window's context as the run sees it: woken every 10 ms; says the wait
// is abandoned once `abandonWhen` holds, looked at in each turn.
class StoppingContext final : public WaitContext {
 public:
  void Started() override { ++started; }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  void Wake() override {
    if (!abandoned && abandonWhen && abandonWhen()) abandoned = true;
  }
  void Finished() override { ++finished; }
  bool Abandoned() const override { return abandoned; }

  std::function<bool()> abandonWhen;
  bool abandoned = false;
  int started = 0;
  int finished = 0;
};

TEST(RunObjectTest, TheRunSavesEachAddressByItsPlace) {
  test::TestServer server(test::Transport::kHttp);
  std::vector<std::string> addresses;
  for (int i = 0; i < 5; ++i) {
    const std::string path = "/a" + std::to_string(i) + ".png";
    server.ServeBytes(path, test::EncodedPicture("png", 4 + i, 4), "image/png");
    addresses.push_back(server.Url(path));
  }
  test::TempDir folder;
  StoppingContext context;
  int shown = 0;
  {
    DownloadRun run(addresses, OpenFolder::Open(folder.Folder()), folder.Folder(), context);
    ASSERT_EQ(run.Count(), addresses.size());
    for (std::size_t i = 0; i < run.Count(); ++i) {
      EXPECT_EQ(run.Next(), i);
      EXPECT_EQ(run.Address(i), addresses[i]);
      std::unique_ptr<HttpSend> client;
      const DownloadResult result = run.Download(i, client, [&shown](PixbufPtr picture) {
        if (picture) ++shown;
      });
      EXPECT_TRUE(result.downloadOk) << i;
      EXPECT_EQ(result.path, folder.Folder() + "a" + std::to_string(i) + ".png");
      EXPECT_EQ(client, nullptr) << "the client lives for one download";
    }
  }
  EXPECT_EQ(shown, 5) << "every picture kept was shown";
  EXPECT_EQ(server.RequestCount(), addresses.size()) << "every address once";
  EXPECT_EQ(context.started, context.finished);
  EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "the run's workers go with it";
}

enum class Waits { kFetch, kTestInItsWorker, kTestInThePool };

TEST(RunObjectTest, AStopEndsWhatTheRunWaitsOnAndEveryLaterAddressAtOnce) {
  test::TestServer server(test::Transport::kHttp);
  // A byte every 2 s: only the stop ends the wait.
  server.ServeTrickle("/trickle.png", test::EncodedPicture("png", 6, 6), milliseconds(2000), "image/png");
  // Seconds to decode, and within the share of pixels of a pool of one.
  static const std::string slow = test::SlowPng(8000, 8000);
  server.ServeBytes("/slow.png", slow, "image/png");
  for (int i = 0; i < 4; ++i)
    server.ServeBytes("/later" + std::to_string(i) + ".png", test::EncodedPicture("png", 4, 4 + i), "image/png");
  struct Case {
    const char* name;
    Waits waits;
    const char* first;
    std::size_t pictureTests;
  };
  const Case cases[] = {
      {"a request under way", Waits::kFetch, "/trickle.png", 1},
      {"the test at its turn in the run's worker", Waits::kTestInItsWorker, "/slow.png", 0},
      {"the test at its turn in an idle worker of the pool", Waits::kTestInThePool, "/slow.png", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> addresses{server.Url(c.first)};
    for (int i = 0; i < 4; ++i) addresses.push_back(server.Url("/later" + std::to_string(i) + ".png"));
    test::TempDir folder;
    StoppingContext context;
    context.abandonWhen = [&] {
      if (c.waits == Waits::kFetch) return server.TrickledBytes() > 0;
      // A worker decoding: its processor time grows.
      return WaitForBusyChild(getpid(), milliseconds(150));
    };
    FetchAheadBounds bounds;
    // One request at a time: nothing ahead of the address at its turn.
    bounds.transfers = 1;
    bounds.pictureTests = c.pictureTests;
    server.ClearRequests();
    {
      DownloadRun run(addresses, OpenFolder::Open(folder.Folder()), folder.Folder(), context, bounds);
      std::unique_ptr<HttpSend> client;
      const DownloadResult first = run.Download(0, client, nullptr, milliseconds(0));
      EXPECT_TRUE(context.abandoned) << "the stop came during the wait";
      EXPECT_FALSE(first.downloadOk);
      const std::size_t requests = server.RequestCount();
      for (std::size_t i = 1; i < addresses.size(); ++i) {
        const DownloadResult later = run.Download(i, client, nullptr, milliseconds(0));
        EXPECT_FALSE(later.downloadOk) << i;
        EXPECT_EQ(later.handBack, DownloadResult::HandBack::Empty) << i << ": a failed fetch";
      }
      EXPECT_EQ(server.RequestCount(), requests) << "nothing is sent after the stop";
      EXPECT_TRUE(ChildrenTime(getpid()).empty() || c.waits == Waits::kFetch) << "the test given up killed its worker";
    }
    EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "no worker is left";
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "nothing is saved";
    EXPECT_EQ(context.started, context.finished);
  }
}

}  // namespace
}  // namespace pixharbor
