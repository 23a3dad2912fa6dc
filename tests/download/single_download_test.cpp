// The single download against a local HTTPS server and a temporary output
// folder: naming, numbered names, the retry save, the picture test, and that
// nothing that was in the folder before is ever changed or lost.
#include "download/single_download.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/connection_cache.h"
#include "platform/file_system.h"
#include "platform/http_send.h"
#include "platform/picture_loader.h"
#include "platform/transfer_observer.h"
#include "folder_snapshot.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;


enum class Serve {
  Bytes,         // `body` with `status`
  Redirect,      // a redirect to a second path that serves `body`
  CutOff,        // announces `body`, sends half of it and hangs up
  Large,         // `largeSize` bytes made on the fly, length announced
  LargeChunked,  // the same without an announced length
  Nothing,       // the address is used as it is, no handler
};

struct Case {
  const char* label;
  std::string lastSegment;  // the address's end, after "/<case>/"; the whole address for Serve::Nothing
  std::string body;
  Before before;
  HandBack handBack;
  std::string savedName;  // name handed back, within the folder
  bool downloadOk = false;
  // The body appears under savedName as a new file.
  bool newFile = false;
  Serve serve = Serve::Bytes;
  int status = 200;
  std::uint64_t largeSize = 0;
  // A limit on the size of files this process may write (RLIMIT_FSIZE), to
  // make the disk "fill up" midway.
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

bool IsPicture(const std::string& path, const std::string& nameForDecoder) {
  return LoadsAsPicture(path, nameForDecoder);
}

// Drops, for the calling thread only, the capabilities that let root write
// into folders that do not allow it.
bool DropFilePermissionOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[capability / 32].effective &= ~(1u << (capability % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

class SingleDownloadTest : public testing::Test {
 protected:
  // Serves the case at "/c<index>/..." and returns the address to download.
  std::string ServeCase(const Case& c, int index) {
    const std::string prefix = "/c" + std::to_string(index) + "/";
    const std::string path = prefix + c.lastSegment;
    switch (c.serve) {
      case Serve::Bytes:
        server_.ServeBytes(path, c.body, "image/jpeg", c.status);
        break;
      case Serve::Redirect:
        server_.ServeRedirect(path, prefix + "moved/picture.bin", 302);
        server_.ServeBytes(prefix + "moved/picture.bin", c.body, "image/jpeg");
        break;
      case Serve::CutOff:
        server_.ServeCutOff(path, c.body.substr(0, c.body.size() / 2), c.body.size());
        break;
      case Serve::Large:
      case Serve::LargeChunked:
        server_.ServeLargeBody(path, c.largeSize, c.serve == Serve::LargeChunked);
        break;
      case Serve::Nothing:
        return c.lastSegment;
    }
    std::string address = server_.Url(prefix);
    // The last segment goes as it is listed: blanks, backslashes and all.
    return address + c.lastSegment;
  }

  // Runs the case and checks the hand-back and the folder afterwards: what
  // was there before is unchanged, and at most the saved picture is new.
  void Check(const Case& c, int index, bool readOnly = false) {
    TempDir folder;
    c.before.MakeIn(folder.Path());
    const Snapshot before = Take(folder.Path());
    const Snapshot outsideBefore = Take(outside_.Path());
    const std::string address = ServeCase(c, index);

    if (readOnly) fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    std::unique_ptr<HttpSend> client;
    DownloadResult result;
    auto run = [&] {
      result = DownloadPicture(folder.Folder(), address, client, nullptr, &IsPicture, std::chrono::milliseconds(0));
    };
    if (readOnly && geteuid() == 0) {
      // Root writes anywhere; this thread gives that up for the download.
      std::thread worker([&] {
        if (DropFilePermissionOverrides()) {
          run();
        } else {
          ADD_FAILURE() << "cannot give up the capabilities";
        }
      });
      worker.join();
    } else if (c.fileSizeLimit != RLIM_INFINITY) {
      rlimit previous{};
      getrlimit(RLIMIT_FSIZE, &previous);
      const rlimit limited{c.fileSizeLimit, previous.rlim_max};
      auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limited);
      run();
      setrlimit(RLIMIT_FSIZE, &previous);
      std::signal(SIGXFSZ, previousHandler);
    } else {
      run();
    }
    if (readOnly) fs::permissions(folder.Path(), fs::perms::owner_all);

    EXPECT_EQ(client, nullptr) << "the client outlived the call";
    EXPECT_EQ(result.handBack, c.handBack);
    const std::string expectedPath = c.handBack == HandBack::Path ? folder.Folder() + c.savedName : "";
    EXPECT_EQ(result.path, expectedPath);
    EXPECT_EQ(result.downloadOk, c.downloadOk);

    Snapshot expected = before;
    if (c.newFile) expected[c.savedName] = {'f', c.body};
    const Snapshot after = Take(folder.Path());
    EXPECT_EQ(after.size(), expected.size()) << "entries were added or lost";
    for (const auto& [name, entry] : expected) {
      auto found = after.find(name);
      if (found == after.end()) {
        ADD_FAILURE() << "missing afterwards: " << name;
      } else {
        EXPECT_TRUE(found->second == entry) << "changed: " << name;
      }
    }
    for (const auto& [name, entry] : after) {
      if (!expected.count(name)) ADD_FAILURE() << "left behind: " << name;
    }
    EXPECT_TRUE(Take(outside_.Path()) == outsideBefore) << "a link was followed";
  }

  TestServer server_;
  TempDir outside_;
};

TEST_F(SingleDownloadTest, NamingFailuresAndHandBack) {
  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  const std::string png = EncodedPicture("png", 40, 30);
  const std::string sameSizeA = StoredPng(30, 20, 1);
  const std::string sameSizeB = StoredPng(30, 20, 2);
  ASSERT_EQ(sameSizeA.size(), sameSizeB.size());
  const std::string html = "<!DOCTYPE html><html><head><title>404</title></head><body>Not Found</body></html>\n";
  const std::string a296 = std::string(296, 'a') + ".jpg";
  const std::string a249 = std::string(249, 'a') + ".jpg";
  const std::string victim = (outside_.Path() / "victim.jpg").string();
  WriteFile(outside_.Path() / "same.jpg", jpeg);
  const std::string sameOutside = (outside_.Path() / "same.jpg").string();

  const Case cases[] = {
      {"new picture", "a/photo.jpg", jpeg, {}, HandBack::Path, "photo.jpg", true, true},
      {"numbered clash", "a/photo.jpg", jpeg,
       Before().File("photo.jpg", png).File("0001photo.jpg", "one").File("0002photo.jpg", "two"), HandBack::Path,
       "0003photo.jpg", true, true},
      {"all 100 numbers taken: retry save", "a/photo.jpg", jpeg, Before().AllNumbersTaken("photo.jpg"), HandBack::Path,
       "photo.jpg.jpg", true, true},
      {"all taken and the retry name holds other bytes", "a/photo.jpg", jpeg,
       Before().AllNumbersTaken("photo.jpg").File("photo.jpg.jpg", "someone else's"), HandBack::Unchanged, "", false,
       false},
      {"all taken and the retry name holds the body", "a/photo.jpg", jpeg,
       Before().AllNumbersTaken("photo.jpg").File("photo.jpg.jpg", jpeg), HandBack::Path, "photo.jpg.jpg", true, false},
      {"backslash in the last segment", "a\\b.jpg", jpeg, {}, HandBack::Path, "b.jpg", true, true},
      {"dots in the name", "img/x.y.z.png", png, {}, HandBack::Path, "x.y.z.png", true, true},
      {".png judged by its content", "a/.png", jpeg, {}, HandBack::Path, ".png", true, true},
      {".png that is no picture", "a/.png", html, {}, HandBack::Path, ".png", false, false},
      {"300-byte name", a296, jpeg, {}, HandBack::Path, std::string(251, 'a') + ".jpg", true, true},
      {"name too long to number: retry save", a249, jpeg, Before().File(a249, "older"), HandBack::Path,
       std::string(249, 'a') + ".j.jpg", true, true},
      {"HTML error page under a .jpg name",
       "a/photo.jpg",
       html,
       {},
       HandBack::Path,
       "photo.jpg",
       false,
       false,
       Serve::Bytes,
       404},
      {"HTML under a taken .jpg name", "a/photo.jpg", html, Before().File("photo.jpg", jpeg), HandBack::Path,
       "0001photo.jpg", false, false},
      {"a picture with an error status is kept",
       "a/photo.jpg",
       jpeg,
       {},
       HandBack::Path,
       "photo.jpg",
       true,
       true,
       Serve::Bytes,
       404},
      {"empty body", "a/photo.jpg", "", {}, HandBack::Path, "photo.jpg", false, false},
      {"empty body over an empty file", "a/photo.jpg", "", Before().File("photo.jpg", ""), HandBack::Path, "photo.jpg",
       false, false},
      {"failed fetch", "https://127.0.0.1:1/a/photo.jpg", "", Before().File("photo.jpg", "older"), HandBack::Empty, "",
       false, false, Serve::Nothing},
      {"address holding a NUL byte",
       server_.Url(std::string("/a/ph\0oto.jpg", 13)),
       "",
       {},
       HandBack::Empty,
       "",
       false,
       false,
       Serve::Nothing},
      {"transfer cut off", "a/photo.jpg", jpeg, Before().File("photo.jpg", "older"), HandBack::Empty, "", false, false,
       Serve::CutOff},
      {"identical re-download", "a/photo.jpg", jpeg, Before().File("photo.jpg", jpeg), HandBack::Path, "photo.jpg",
       true, false},
      {"different picture of the same size", "a/photo.png", sameSizeB, Before().File("photo.png", sameSizeA),
       HandBack::Path, "0001photo.png", true, true},
      {"redirect", "r/photo.jpg", jpeg, {}, HandBack::Path, "photo.jpg", true, true, Serve::Redirect},
      {"link planted at the name", "a/photo.jpg", jpeg, Before().Link("photo.jpg", victim), HandBack::Path,
       "0001photo.jpg", true, true},
      {"link at the name to the very bytes", "a/photo.jpg", jpeg, Before().Link("photo.jpg", sameOutside),
       HandBack::Path, "0001photo.jpg", true, true},
      {"link planted at a numbered name", "a/photo.jpg", jpeg,
       Before().File("photo.jpg", "older").Link("0001photo.jpg", victim), HandBack::Path, "0002photo.jpg", true, true},
      {"blank in the name", "p/my photo.png", png, {}, HandBack::Path, "my photo.png", true, true},
      {"blank in the name, retry save", "p/my photo.png", png, Before().AllNumbersTaken("my photo.png"), HandBack::Path,
       "my-photo.png.png", true, true},
      {"header of more than 256 megapixels",
       "a/huge.png",
       FlatPng(16001, 16000),
       {},
       HandBack::Path,
       "huge.png",
       false,
       false},
      {"announced body over 512 MiB", "a/photo.jpg", "", Before().File("photo.jpg", "older"), HandBack::Empty, "",
       false, false, Serve::Large, 200, kMaxPictureBodyBytes + 1},
      {"body growing over 512 MiB", "a/photo.jpg", "", Before().File("photo.jpg", "older"), HandBack::Empty, "", false,
       false, Serve::LargeChunked, 200, kMaxPictureBodyBytes + 1},
      {"disk full midway", "a/photo.jpg", "", Before().File("photo.jpg", "older"), HandBack::Unchanged, "", false,
       false, Serve::Large, 200, 4u << 20, 1u << 20},
  };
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
  fs::permissions(probe.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  bool refused = false;
  std::thread([&] {
    if (geteuid() == 0 && !DropFilePermissionOverrides()) return;
    refused = TemporaryFile::Create(probe.Folder()) == nullptr;
  }).join();
  if (!refused) GTEST_SKIP() << "folder permissions do not bind for this process";

  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  const Case cases[] = {
      {"new name", "a/photo.jpg", jpeg, {}, HandBack::Unchanged, "", false, false},
      {"taken name", "a/photo.jpg", jpeg, Before().File("photo.jpg", "older"), HandBack::Unchanged, "", false, false},
      {"identical file there", "a/photo.jpg", jpeg, Before().File("photo.jpg", jpeg), HandBack::Unchanged, "", false,
       false},
  };
  int index = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c, index++, true);
  }
}

TEST_F(SingleDownloadTest, FreshClientWithItsUserAgentAndASharedConnection) {
  const std::string jpeg = EncodedPicture("jpeg", 20, 20);
  server_.ServeBytes("/one.jpg", jpeg, "image/jpeg");
  server_.ServeBytes("/two.jpg", jpeg, "image/jpeg");
  TempDir folder;
  ConnectionCache cache;
  std::unique_ptr<HttpSend> client;
  for (const char* name : {"/one.jpg", "/two.jpg"}) {
    const DownloadResult result =
        DownloadPicture(folder.Folder(), server_.Url(name), client, &cache, &IsPicture, std::chrono::milliseconds(0));
    EXPECT_TRUE(result.downloadOk) << name;
    EXPECT_EQ(client, nullptr);
  }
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
  WriteFile(folder.Path() / "photo.jpg", "older");
  std::vector<std::string> names;
  auto acceptAll = [&](const std::string& path, const std::string& name) {
    names.push_back(name);
    EXPECT_EQ(ReadFile(path), html);
    return true;
  };
  std::unique_ptr<HttpSend> client;
  const DownloadResult result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr,
                                                acceptAll, std::chrono::milliseconds(0));
  EXPECT_EQ(names, std::vector<std::string>{"0001photo.jpg"});
  EXPECT_TRUE(result.downloadOk);
  EXPECT_EQ(result.path, folder.Folder() + "0001photo.jpg");
  EXPECT_EQ(ReadFile(folder.Path() / "0001photo.jpg"), html);
  EXPECT_EQ(ReadFile(folder.Path() / "photo.jpg"), "older");
}

TEST_F(SingleDownloadTest, AFailingPictureTestEndsAsAFailedSaveWithoutThrowing) {
  server_.ServeBytes("/a/photo.jpg", EncodedPicture("jpeg", 20, 20), "image/jpeg");
  TempDir folder;
  auto throwing = [](const std::string&, const std::string&) -> bool { throw std::runtime_error("decoder broke"); };
  std::unique_ptr<HttpSend> client;
  DownloadResult result;
  EXPECT_NO_THROW(result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr, throwing,
                                           std::chrono::milliseconds(0)));
  EXPECT_EQ(result.handBack, HandBack::Unchanged);
  EXPECT_FALSE(result.downloadOk);
  EXPECT_EQ(client, nullptr);
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// Gives up the transfer once it has run for `after`, as the window does
// when the user asks to leave.
class AbandoningObserver : public TransferObserver {
 public:
  explicit AbandoningObserver(std::chrono::milliseconds after) : after_(after) {}
  void Started() override { startedAt_ = std::chrono::steady_clock::now(); }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  void Wake() override { abandoned_ = std::chrono::steady_clock::now() - startedAt_ >= after_; }
  void Finished() override {}
  bool Abandoned() const override { return abandoned_; }

 private:
  std::chrono::milliseconds after_;
  std::chrono::steady_clock::time_point startedAt_;
  bool abandoned_ = false;
};

TEST_F(SingleDownloadTest, AnAbandonedDownloadLeavesNothingInTheFolder) {
  // Two bytes of the body are in the temporary file when it is given up.
  server_.ServeTrickle("/a/photo.jpg", EncodedPicture("jpeg", 20, 20), std::chrono::milliseconds(500), "image/jpeg");
  TempDir folder;
  WriteFile(folder.Path() / "photo.jpg", "older");
  AbandoningObserver observer(std::chrono::milliseconds(700));
  TransferObserver* before = SetTransferObserver(&observer);
  bool tested = false;
  auto check = [&tested](const std::string&, const std::string&) {
    tested = true;
    return true;
  };
  std::unique_ptr<HttpSend> client;
  const auto start = std::chrono::steady_clock::now();
  const DownloadResult result = DownloadPicture(folder.Folder(), server_.Url("/a/photo.jpg"), client, nullptr, check,
                                                std::chrono::milliseconds(0));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  SetTransferObserver(before);
  EXPECT_EQ(result.handBack, HandBack::Empty) << "a failed fetch";
  EXPECT_FALSE(result.downloadOk);
  EXPECT_FALSE(tested) << "no picture test for a body that never arrived whole";
  EXPECT_LT(elapsed, std::chrono::seconds(5)) << "far from the end of the trickle";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"}) << "no temporary file is left";
  EXPECT_EQ(ReadFile(folder.Path() / "photo.jpg"), "older");
}

}  // namespace
}  // namespace pixharbor::test
