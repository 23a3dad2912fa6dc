// The single download's case table and its check.
#include "download_case_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <thread>

#include "platform/net/http_send.h"
#include "platform/pictures/picture_loader.h"
#include "test_pictures.h"

namespace pixharbor::test {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;

// Builds the tables of download cases and runs one case at a time against a local test server.
// Check fills a fresh folder, takes snapshots of it and of `outside_`, has ServeCase register the
// body on `server_`, runs the download and compares the result and both folders with what the case
// lists. IsPicture is the picture test handed to each of these downloads. NamingCases also writes
// a file into `outside_`, where the planted links point, so the table has to be built before Check
// takes its snapshots.
bool IsPicture(const std::string& path, const std::string& nameForDecoder) {
  return LoadsAsPicture(path, nameForDecoder);
}

// Serves the case at "/c<index>/..." and returns the address to download.
std::string DownloadCaseTest::ServeCase(const Case& c, int index) {
  // The server is shared by the cases of a test, so the index keeps their paths apart: index 3
  // with "a/photo.jpg" becomes "/c3/a/photo.jpg". Reusing an index could mix up two cases.
  const std::string prefix = "/c" + std::to_string(index) + "/";
  const std::string path = prefix + c.lastSegment;
  switch (c.serve) {
    case Serve::Bytes:
      server_.ServeBytes(path, c.body, "image/jpeg", c.status);
      break;
    case Serve::Redirect:
      // The target ends in another name on purpose: the case expects "photo.jpg", so the saved
      // name has to come from the address asked for, not from the one it led to.
      server_.ServeRedirect(path, prefix + "moved/picture.bin", 302);
      server_.ServeBytes(prefix + "moved/picture.bin", c.body, "image/jpeg");
      break;
    case Serve::CutOff:
      // The full size is announced but only half is sent, rounded down: 50 bytes of a 101-byte
      // body. The case needs a body that isn't empty, or nothing would be missing.
      server_.ServeCutOff(path, c.body.substr(0, c.body.size() / 2), c.body.size());
      break;
    case Serve::Large:
    case Serve::LargeChunked:
      server_.ServeLargeBody(path, c.largeSize, c.serve == Serve::LargeChunked);
      break;
    case Serve::Nothing:
      // Here `lastSegment` is already a whole address, so it returns before the server's address
      // is put in front.
      return c.lastSegment;
  }
  std::string address = server_.Url(prefix);
  // The last segment goes as it is listed: blanks, backslashes and all.
  return address + c.lastSegment;
}

// Runs the case and checks the hand-back and the folder afterwards: what
// was there before is unchanged, and at most the saved picture is new.
void DownloadCaseTest::Check(const Case& c, int index, bool dropPermissionOverrides,
                             const std::function<void(const std::filesystem::path&)>& beforeDownload) {
  // The constructor is chosen at run time, hence the pointer; it also keeps the folder in place
  // until the last comparison.
  std::unique_ptr<TempDir> made = root_.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(root_);
  const TempDir& folder = *made;
  c.before.MakeIn(folder.Path());
  const Snapshot before = Take(folder.Path());
  const Snapshot outsideBefore = Take(outside_.Path());
  const std::string address = ServeCase(c, index);

  // This runs after the folder is filled and recorded: a folder made read-only earlier could not
  // take the case's own files.
  if (beforeDownload) beforeDownload(folder.Path());
  std::unique_ptr<HttpSend> client;
  DownloadResult result;
  // Captures by reference, so whichever branch below runs it, the outcome lands in `result` for
  // the checks.
  auto run = [&] {
    result = DownloadPicture(folder.Folder(), address, client, nullptr, &IsPicture, std::chrono::milliseconds(0));
  };
  // For a user other than root the flag changes nothing and the branches below decide. When this
  // branch is taken, the case's file size limit is not applied.
  if (dropPermissionOverrides && geteuid() == 0) {
    // Root writes anywhere; the download runs where it gave that up.
    if (!RunWithoutPermissionOverrides(run)) ADD_FAILURE() << "cannot give up the capabilities";
  } else if (c.fileSizeLimit != RLIM_INFINITY) {
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. The hard limit stays, since a process without privileges
    // could not raise it again afterwards.
    const rlimit limited{c.fileSizeLimit, previous.rlim_max};
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Once ignored, the
    // write fails with an error instead, which the download can handle like a full disk.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limited);
    run();
    // The limit goes back before the handler does; the other way round, a write in between could
    // end the test process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  } else {
    run();
  }

  EXPECT_EQ(client, nullptr) << "the client outlived the call";
  EXPECT_EQ(result.handBack, c.handBack);
  // A path is expected only with HandBack::Path; the other two outcomes must leave it empty,
  // whatever the case lists.
  const std::string expectedPath = c.handBack == HandBack::Path ? folder.Folder() + c.savedName : "";
  EXPECT_EQ(result.path, expectedPath);
  EXPECT_EQ(result.downloadOk, c.downloadOk);

  Snapshot expected = before;
  // A path handed back does not imply a new file: an HTML page under "photo.jpg" gives that path,
  // yet `downloadOk` is false and the folder must stay as it was.
  if (c.newFile) expected[c.savedName] = {'f', c.body};
  const Snapshot after = Take(folder.Path());
  EXPECT_EQ(after.size(), expected.size()) << "entries were added or lost";
  // Equal counts are not enough: had "photo.jpg" been renamed to "0001photo.jpg", the sizes would
  // match. This loop finds lost or changed entries, the next one finds extra ones.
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

// The table does not make the folder read-only; the caller has to arrange that. In a writable
// folder an identical file hands back its path, as NamingCases lists, but here it is Unchanged.
std::vector<Case> DownloadCaseTest::ReadOnlyFolderCases() {
  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  return {
      {"new name", "a/photo.jpg", jpeg, {}, HandBack::Unchanged, "", false, false},
      {"taken name", "a/photo.jpg", jpeg, Before().File("photo.jpg", "older"), HandBack::Unchanged, "", false, false},
      {"identical file there", "a/photo.jpg", jpeg, Before().File("photo.jpg", jpeg), HandBack::Unchanged, "", false,
       false},
  };
}

std::vector<Case> DownloadCaseTest::NamingCases() {
  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  const std::string png = EncodedPicture("png", 40, 30);
  const std::string sameSizeA = StoredPng(30, 20, 1);
  const std::string sameSizeB = StoredPng(30, 20, 2);
  // Equal sizes make the case depend on comparing bytes: a check of length alone would take the
  // new picture for the one already there.
  EXPECT_EQ(sameSizeA.size(), sameSizeB.size());
  const std::string html = "<!DOCTYPE html><html><head><title>404</title></head><body>Not Found</body></html>\n";
  // 296 + 4 makes 300 bytes. The expected name keeps the ending and cuts the rest to 251, giving
  // 255, the usual limit for a file name on Linux.
  const std::string a296 = std::string(296, 'a') + ".jpg";
  // 253 bytes fit as they are, but a four-digit number in front makes 257. The retry name adds
  // another ".jpg", also 257, so the part before it loses two bytes: 249 letters, ".j" and ".jpg"
  // make 255.
  const std::string a249 = std::string(249, 'a') + ".jpg";
  // This file is never created, so a download that wrote through a link to it would make it appear
  // in `outside_`, where Check would notice.
  const std::string victim = (outside_.Path() / "victim.jpg").string();
  // Read through a link, this file equals the body, yet the link must not count as a saved copy:
  // the cases expect the next free number.
  WriteFile(outside_.Path() / "same.jpg", jpeg);
  const std::string sameOutside = (outside_.Path() / "same.jpg").string();

  // Empty is expected where the fetch itself fails or the body is too large, Unchanged where the
  // body could not be saved. The limits are passed narrowly: 16001 x 16000 is 256,016,000 pixels,
  // and the large bodies exceed the maximum by one byte. The disk-full case sends 4 MiB against a
  // 1 MiB limit. The NUL address gives its length, 13, because a plain literal would end at the
  // NUL.
  return {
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
      {"a numbered name holds the body: no further copy", "a/photo.jpg", jpeg,
       Before().File("photo.jpg", png).File("0001photo.jpg", "one").File("0003photo.jpg", jpeg), HandBack::Path,
       "0003photo.jpg", true, false},
      {"a numbered link to the very bytes is no saved file", "a/photo.jpg", jpeg,
       Before().File("photo.jpg", png).Link("0001photo.jpg", sameOutside), HandBack::Path, "0002photo.jpg", true, true},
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
}

}  // namespace pixharbor::test
