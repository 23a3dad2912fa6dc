// The single download against a local HTTPS server and a temporary output
// folder: naming, numbered names, the retry save, the picture test, and that
// nothing that was in the folder before is ever changed or lost.
#include "download/single_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "download_case_test.h"
#include "folder_snapshot.h"
#include "platform/files/file_system.h"
#include "platform/net/connection_cache.h"
#include "platform/net/http_send.h"
#include "platform/pictures/picture_loader.h"
#include "platform/waits/wait_context.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;

using SingleDownloadTest = DownloadCaseTest;

// The shared naming table runs here on the test machine's own temporary file system, without
// leaving out the cases that plant links or send the large chunked body, as the foreign file
// systems have to.
TEST_F(SingleDownloadTest, NamingFailuresAndHandBack) {
  const std::vector<Case> cases = NamingCases();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c, index++);
  }
}

TEST_F(SingleDownloadTest, ReadOnlyFolderLeavesEverythingAsItWas) {
  // Find out whether permissions bind here at all (they do not for root
  // with its capabilities, and the test gives those up per thread).
  TempDir probe;
  // Read and execute without write: the folder can still be entered and listed, but no new file
  // can be made in it, which is exactly the refusal the probe asks about.
  fs::permissions(probe.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  bool refused = false;
  const auto tryToSave = [&] { refused = TemporaryFile::Create(probe.Folder()) == nullptr; };
  if (geteuid() == 0) {
    RunWithoutPermissionOverrides(tryToSave);
  } else {
    tryToSave();
  }
  // If the probe's file could be made despite the missing write bit, the cases below would save
  // normally and prove nothing, so the test is skipped instead of failing.
  if (!refused) GTEST_SKIP() << "folder permissions do not bind for this process";

  const std::vector<Case> cases = ReadOnlyFolderCases();
  int index = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case's folder is not known here, so write permission is taken away in this callback,
    // which is handed the path.
    Check(c, index++, true,
          [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); });
  }
}

TEST_F(SingleDownloadTest, FreshClientWithItsUserAgentAndASharedConnection) {
  const std::string jpeg = EncodedPicture("jpeg", 20, 20);
  server_.ServeBytes("/one.jpg", jpeg, "image/jpeg");
  server_.ServeBytes("/two.jpg", jpeg, "image/jpeg");
  TempDir folder;
  // The cache lives outside the loop and is the one thing both downloads share, since the client
  // is null again after each of them.
  ConnectionCache cache;
  std::unique_ptr<HttpSend> client;
  for (const char* name : {"/one.jpg", "/two.jpg"}) {
    const DownloadResult result =
        DownloadPicture(folder.Folder(), server_.Url(name), client, &cache, &IsPicture, std::chrono::milliseconds(0));
    EXPECT_TRUE(result.downloadOk) << name;
    EXPECT_EQ(client, nullptr);
  }
  // This has to hold before the loop: with no recorded requests the loop would check nothing and
  // still pass.
  ASSERT_EQ(server_.RequestCount(), 2u);
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("User-Agent"), "Pixharbor/1.4.10.0");
  }
  EXPECT_EQ(server_.ConnectionCount(), 1u) << "the second download opened a connection of its own";
}

TEST_F(SingleDownloadTest, ThePictureTestDecidesUnderTheTargetName) {
  const std::string html = "<html>no picture</html>";
  server_.ServeBytes("/a/photo.jpg", html, "text/html");
  TempDir folder;
  // The name from the address is already taken by other bytes, so the target becomes 0001photo.jpg
  // and can be told apart from the name in the address.
  WriteFile(folder.Path() / "photo.jpg", "older");
  std::vector<std::string> names;
  // Accepts an HTML body, so a save can only come from this answer and not from a built-in look at
  // the content. The body is read during the call, while it is still under the path handed in.
  auto acceptAll = [&](const std::string& path, const std::string& name) {
    names.push_back(name);
    EXPECT_EQ(ReadFile(path), html);
    return true;
  };
  std::unique_ptr<HttpSend> client;
  const DownloadResult result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr,
                                                acceptAll, std::chrono::milliseconds(0));
  // One entry means the test was asked once, and the numbered name in it means the free name was
  // picked before the question was put.
  EXPECT_EQ(names, std::vector<std::string>{"0001photo.jpg"});
  EXPECT_TRUE(result.downloadOk);
  EXPECT_EQ(result.path, folder.Folder() + "0001photo.jpg");
  EXPECT_EQ(ReadFile(folder.Path() / "0001photo.jpg"), html);
  EXPECT_EQ(ReadFile(folder.Path() / "photo.jpg"), "older");
}

TEST_F(SingleDownloadTest, AFailingPictureTestEndsAsAFailedSaveWithoutThrowing) {
  server_.ServeBytes("/a/photo.jpg", EncodedPicture("jpeg", 20, 20), "image/jpeg");
  TempDir folder;
  // The return type has to be spelled out: without a return statement it would be deduced as void,
  // which does not fit a test that answers bool.
  auto throwing = [](const std::string&, const std::string&) -> bool { throw std::runtime_error("decoder broke"); };
  std::unique_ptr<HttpSend> client;
  DownloadResult result;
  EXPECT_NO_THROW(result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr, throwing,
                                           std::chrono::milliseconds(0)));
  // Unchanged marks a save that failed after the body came in; a failed fetch would hand back
  // Empty, as the abandoned download below does.
  EXPECT_EQ(result.handBack, HandBack::Unchanged);
  EXPECT_FALSE(result.downloadOk);
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// Gives up the transfer once it has run for `after`, as the window does
// when the user asks to leave.
class AbandoningObserver : public WaitContext {
 public:
  explicit AbandoningObserver(std::chrono::milliseconds after) : after_(after) {}
  void Started() override { startedAt_ = std::chrono::steady_clock::now(); }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  // The answer is worked out anew in each turn, yet it stays true once reached because the steady
  // clock never runs backwards. Abandoned only repeats what the last Wake found.
  void Wake() override { abandoned_ = std::chrono::steady_clock::now() - startedAt_ >= after_; }
  void Finished() override {}
  bool Abandoned() const override { return abandoned_; }

 private:
  std::chrono::milliseconds after_;
  // Until Started sets it this is the clock's epoch, so a Wake that came first would measure from
  // there and most likely give up at once.
  std::chrono::steady_clock::time_point startedAt_;
  bool abandoned_ = false;
};

TEST_F(SingleDownloadTest, AnAbandonedDownloadLeavesNothingInTheFolder) {
  // Two bytes of the body are in the temporary file when it is given up.
  server_.ServeTrickle("/a/photo.jpg", EncodedPicture("jpeg", 20, 20), std::chrono::milliseconds(500), "image/jpeg");
  TempDir folder;
  WriteFile(folder.Path() / "photo.jpg", "older");
  // With a byte every 500 ms, 700 ms falls between the second byte at about 500 ms and the third
  // at about 1000 ms.
  AbandoningObserver observer(std::chrono::milliseconds(700));
  bool tested = false;
  auto check = [&tested](const std::string&, const std::string&) {
    tested = true;
    return true;
  };
  std::unique_ptr<HttpSend> client;
  const auto start = std::chrono::steady_clock::now();
  const DownloadResult result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr, check,
                                                std::chrono::milliseconds(0), &observer);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.handBack, HandBack::Empty) << "a failed fetch";
  EXPECT_FALSE(result.downloadOk);
  EXPECT_FALSE(tested) << "no picture test for a body that never arrived whole";
  // Five seconds let only about ten bytes through, far fewer than a JPEG has, so a download that
  // waited for the whole body could not pass.
  EXPECT_LT(elapsed, std::chrono::seconds(5)) << "far from the end of the trickle";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"}) << "no temporary file is left";
  EXPECT_EQ(ReadFile(folder.Path() / "photo.jpg"), "older");
}

}  // namespace
}  // namespace pixharbor::test
