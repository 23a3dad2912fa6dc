// The single download against a real web server and a hostile file system:
// every way a picture host or the output folder can fail, each checked for
// its outcome, for files that were there before staying byte for byte as
// they were, and for no temporary file left behind.  The test prints the
// fault matrix as it goes.
//
// Who serves what:
//   nginx, directly:   the pictures, the 404 page, the redirect chain and
//                      loop, the bodies over the size bound (a sparse file
//                      with its length announced; a pre-compressed body of
//                      zeros that would grow past the bound if decoded),
//                      the gzip coding, the pictures whose headers claim
//                      giant sizes, and the untrusted and wrong-host
//                      certificates (listeners of their own);
//   nginx, as a proxy: the stall, the reset and the chunked transfer, which
//                      nginx alone cannot produce; a plain-HTTP TestServer
//                      behind it misbehaves, and nginx passes that on
//                      (buffering off, so the client sees it as it happens).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "content_coding.h"
#include "download/single_download.h"
#include "file_permissions.h"
#include "folder_snapshot.h"
#include "loop_mount.h"
#include "nginx_server.h"
#include "platform/net/connection_cache.h"
#include "platform/net/http_send.h"
#include "platform/pictures/picture_loader.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tmpfs_mount.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;
using Clock = std::chrono::steady_clock;

// The longest a download may take when the server goes silent at the worst
// moment: the client's connect and stall time-outs, and room for a slow
// machine.  Anything beyond is a hang.
Clock::duration HangBound() {
  const HttpSend defaults;
  return std::chrono::seconds(defaults.ConnectTimeoutSeconds + defaults.StallTimeoutSeconds + 30);
}

// ------------------------------------------------------------ test bodies

// A gzip stream of the bytes that `next` hands out piece by piece (an
// empty piece ends them), so that a large plain body never exists in memory.
template <typename Next>
std::string GzipPieces(Next next) {
  DeflateWriter writer(Z_BEST_SPEED, 15 + 16);
  for (std::string_view piece = next(); !piece.empty(); piece = next()) writer.Add(piece);
  return writer.Finish();
}

std::string Gzip(const std::string& bytes) {
  bool given = false;
  return GzipPieces([&]() -> std::string_view {
    if (given) return {};
    given = true;
    return bytes;
  });
}

std::string GzipOfZeros(std::uint64_t size) {
  const std::string zeros(1 << 20, '\0');
  std::uint64_t left = size;
  return GzipPieces([&]() -> std::string_view {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), left));
    left -= piece;
    return std::string_view(zeros).substr(0, piece);
  });
}

// A real JPEG whose frame header is rewritten to claim `size` x `size`.
std::string JpegClaiming(std::uint16_t size) {
  std::string jpeg = EncodedPicture("jpeg", 32, 24);
  const std::size_t frame = jpeg.find("\xFF\xC0");
  if (frame == std::string::npos) throw std::runtime_error("no baseline frame header");
  for (std::size_t at : {frame + 5, frame + 7}) {
    jpeg[at] = static_cast<char>(size >> 8);
    jpeg[at + 1] = static_cast<char>(size & 0xFF);
  }
  return jpeg;
}

// --------------------------------------------------------- folder checks

enum class Folder {
  kPlain,
  kReadOnly,    // a read-only file system as root, a folder without write permission otherwise
  kNotAFolder,  // the output "folder" is a regular file
  kMissing,     // the output folder does not exist
  kFullDisk,    // a file system of 1 MiB
};

struct Case {
  const char* label;
  std::string address;
  Before before;
  HandBack handBack;
  std::string savedName;  // handed back, within the output folder
  bool downloadOk = false;
  // When set, a new file of this name holding `savedBytes` appears.
  bool newFile = false;
  std::string savedBytes;
  Folder folder = Folder::kPlain;
  // Text that nginx's access-log line for the request must hold, to show
  // that the fixture really served what the case is about.
  std::string logged;
};

std::string Describe(const DownloadResult& result, const std::string& folder) {
  const std::string name = result.path.size() >= folder.size() ? result.path.substr(folder.size()) : result.path;
  switch (result.handBack) {
    case HandBack::Path:
      return result.downloadOk ? "saved as " + name : "not a picture: nothing kept, " + name + " handed back";
    case HandBack::Empty:
      return "failed fetch: empty text handed back";
    case HandBack::Unchanged:
      return "failed save: nothing handed back";
  }
  return "?";
}

std::uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// ------------------------------------------------------------ the fixture

class FaultSuiteTest : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path documents = nginx_.Documents();
    for (const char* folder : {"pictures", "errors", "big", "bomb", "gz", "claims"})
      fs::create_directories(documents / folder);
    WriteFile(documents / "pictures/photo.jpg", jpeg_);
    WriteFile(documents / "pictures/photo.png", png_);
    WriteFile(documents / "pictures/large.png", largePng_);
    WriteFile(documents / "pictures/my photo.png", png_);
    WriteFile(documents / "pictures/half.png", png_.substr(0, png_.size() / 2));
    WriteFile(documents / "pictures/empty.jpg", "");
    WriteFile(documents / "gz/broken.png.gz",
              std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "these bytes are no deflate stream");
    WriteFile(documents / "errors/404.html", kNotFoundPage);
    WriteFile(documents / "gz/photo.png.gz", Gzip(png_));
    WriteFile(documents / "claims/huge.png", PngClaiming(100000, 100000));
    WriteFile(documents / "claims/huge.jpg", JpegClaiming(65500));
    // Sparse: 520 MiB that take no room on disk; nginx sends it at once.
    WriteFile(documents / "big/huge.jpg", "");
    fs::resize_file(documents / "big/huge.jpg", kOverBound);

    // The backend behind nginx: half a picture, then silence for longer
    // than the client waits (the rest would make it a picture, so a client
    // that waited would save it); half a picture and a dropped connection;
    // a whole picture without a length.
    backend_.ServeStall("/backend/stall.png", png_.substr(0, png_.size() / 2), std::chrono::seconds(45),
                        png_.substr(png_.size() / 2));
    backend_.ServeCutOff("/backend/reset.png", png_.substr(0, png_.size() / 2), png_.size());
    backend_.ServeLargeBody("/backend/chunked.png", png_.size(), true, png_, "image/png");

    nginx_.Start(
        "    error_page 404 /errors/404.html;\n"
        "    location /errors/ { internal; }\n"
        "    location = /r1/chain.jpg { return 302 /r2/chain.jpg; }\n"
        "    location = /r2/chain.jpg { return 301 /r3/chain.jpg; }\n"
        "    location = /r3/chain.jpg { return 307 /pictures/photo.jpg; }\n"
        "    location = /loop/a.jpg { return 302 /loop/b.jpg; }\n"
        "    location = /loop/b.jpg { return 302 /loop/a.jpg; }\n"
        "    location = /tofile/photo.jpg { return 302 file://" +
        (documents / "pictures/photo.jpg").string() +
        "; }\n"
        "    location /gz/ { gzip_static always; }\n"
        "    location /bomb/ { gzip_static always; }\n"
        "    location /backend/ {\n"
        "      proxy_pass http://127.0.0.1:" +
        std::to_string(backend_.Port()) +
        ";\n"
        "      proxy_http_version 1.1;\n"
        "      proxy_buffering off;\n"
        "      proxy_read_timeout 120s;\n"
        "    }\n");
  }

  // Runs one case in a folder of its own and checks it; adds its row to
  // the matrix.
  void Check(const Case& c) {
    SCOPED_TRACE(c.label);
    if (exfat_ && (!c.before.links.empty() || !c.before.fifos.empty())) {
      // exFAT has neither symbolic links nor named pipes: nothing can be
      // planted there.
      std::ostringstream row;
      row << "| " << std::left << std::setw(52) << c.label << " | " << std::setw(62)
          << "not possible on exFAT (no links, no named pipes)"
          << " | " << std::setw(12) << "-"
          << " | " << std::setw(19) << "-"
          << " | - |";
      rows_.push_back(row.str());
      std::cout << row.str() << std::endl;
      return;
    }
    std::unique_ptr<TempDir> sandboxMade =
        exfat_ ? std::make_unique<TempDir>(exfat_->Path()) : std::make_unique<TempDir>();
    const TempDir& sandbox = *sandboxMade;
    const fs::path outside = sandbox.Path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "victim.jpg", "a file outside the output folder");

    // The folder whose entries must stay, and the output folder the
    // download is given.
    fs::path watched = sandbox.Path() / "out";
    std::string outputFolder = watched.string() + "/";
    std::unique_ptr<TmpfsMount> mount;
    std::unique_ptr<LoopMount> exfatDisk;
    bool dropCapabilities = false;
    switch (c.folder) {
      case Folder::kPlain:
        fs::create_directories(watched);
        c.before.MakeIn(watched);
        break;
      case Folder::kFullDisk:
        if (exfat_) {
          // An exFAT file system of 1 MiB of its own.
          exfatDisk = std::make_unique<LoopMount>(ForeignFileSystem::kExfat, 1u << 20);
          ASSERT_TRUE(exfatDisk->Mounted()) << exfatDisk->WhyNot();
          watched = exfatDisk->Path();
          outputFolder = watched.string() + "/";
          c.before.MakeIn(watched);
          break;
        }
        mount = std::make_unique<TmpfsMount>(watched, "size=1m,mode=0755");
        ASSERT_TRUE(mount->Mounted());
        c.before.MakeIn(watched);
        break;
      case Folder::kReadOnly:
        if (exfat_) {
          // An exFAT file system of its own, mounted again read-only.
          exfatDisk = std::make_unique<LoopMount>(ForeignFileSystem::kExfat, 8u << 20);
          ASSERT_TRUE(exfatDisk->Mounted()) << exfatDisk->WhyNot();
          watched = exfatDisk->Path();
          outputFolder = watched.string() + "/";
          c.before.MakeIn(watched);
          ASSERT_TRUE(exfatDisk->Remount(true));
          break;
        }
        if (::geteuid() == 0) mount = std::make_unique<TmpfsMount>(watched, "size=1m,mode=0755");
        if (mount && mount->Mounted()) {
          c.before.MakeIn(watched);
          ASSERT_TRUE(mount->MakeReadOnly());
        } else {
          // Without a mount, write permission is taken away, which binds
          // root only once it gives up its capabilities.
          mount.reset();
          fs::create_directories(watched);
          c.before.MakeIn(watched);
          fs::permissions(watched, fs::perms::owner_read | fs::perms::owner_exec);
          dropCapabilities = ::geteuid() == 0;
        }
        break;
      case Folder::kNotAFolder:
        fs::create_directories(watched);
        c.before.MakeIn(watched);
        WriteFile(watched / "not-a-folder", "a file where the folder should be");
        outputFolder = (watched / "not-a-folder").string() + "/";
        break;
      case Folder::kMissing:
        fs::create_directories(watched);
        c.before.MakeIn(watched);
        outputFolder = (watched / "missing").string() + "/";
        break;
    }
    const Snapshot before = Take(watched);
    const Snapshot outsideBefore = Take(outside);
    const std::uint64_t freeBefore = FreeBytes(watched);

    std::unique_ptr<HttpSend> client;
    DownloadResult result;
    const auto started = Clock::now();
    auto run = [&] {
      result = DownloadPicture(outputFolder, c.address, client, &cache_, &IsPicture, std::chrono::milliseconds(0));
    };
    if (dropCapabilities) {
      if (!RunWithoutPermissionOverrides(run)) ADD_FAILURE() << "cannot give up the capabilities";
    } else {
      run();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    EXPECT_LT(Clock::now() - started, HangBound()) << "the download hung past its time-outs";
    EXPECT_EQ(client, nullptr) << "the client outlived the call";
    EXPECT_EQ(result.handBack, c.handBack);
    const std::string expectedPath = c.handBack == HandBack::Path ? outputFolder + c.savedName : "";
    EXPECT_EQ(result.path, expectedPath);
    EXPECT_EQ(result.downloadOk, c.downloadOk);
    if (!c.logged.empty()) {
      // nginx logs the target as it was sent, blanks encoded.
      const std::string target =
          EncodeRequestAddress(c.address.substr(c.address.find('/', std::string("https://").size())));
      const std::string line = nginx_.WaitForLogLine(target);
      EXPECT_NE(line.find(c.logged), std::string::npos)
          << "nginx did not serve the case as meant; its log line for " << target << ": " << line;
    }

    // Every entry that was there is there with the same bytes; at most the
    // saved picture is new; nothing was left behind, not even unnamed: the
    // file system has its room back.
    const Snapshot after = Take(watched);
    bool intact = Take(outside) == outsideBefore;
    for (const auto& [name, entry] : before) {
      auto found = after.find(name);
      if (found == after.end() || !(found->second == entry)) {
        intact = false;
        ADD_FAILURE() << "changed or lost: " << name;
      }
    }
    EXPECT_TRUE(Take(outside) == outsideBefore) << "a link was followed";
    std::vector<std::string> leftOver;
    for (const auto& [name, entry] : after) {
      if (before.count(name)) continue;
      if (c.newFile && name == c.savedName) {
        EXPECT_TRUE(entry == (Entry{'f', c.savedBytes})) << "the saved file does not hold the picture";
        continue;
      }
      leftOver.push_back(name);
      ADD_FAILURE() << "left behind: " << name;
    }
    if (c.newFile) {
      EXPECT_TRUE(after.count(c.savedName)) << "not saved: " << c.savedName;
    }
    if (c.folder == Folder::kFullDisk && !c.newFile) {
      EXPECT_EQ(FreeBytes(watched), freeBefore) << "the room the body took was not given back";
    }

    std::ostringstream row;
    row << "| " << std::left << std::setw(52) << c.label << " | " << std::setw(62) << Describe(result, outputFolder)
        << " | " << std::setw(12) << (intact ? "yes" : "NO") << " | " << std::setw(19)
        << (leftOver.empty() ? "none" : leftOver.front()) << " | " << std::fixed << std::setprecision(1) << seconds
        << " s |";
    rows_.push_back(row.str());
    std::cout << row.str() << std::endl;
  }

  void PrintMatrix(const char* title) const {
    std::cout << "\nFault matrix, " << title << ":\n"
              << "| " << std::left << std::setw(52) << "case"
              << " | " << std::setw(62) << "outcome"
              << " | files intact | temporary file left | time |\n";
    for (const std::string& row : rows_) std::cout << row << "\n";
    std::cout << std::endl;
  }

  // The output folder failing: read-only, a file, missing, things planted
  // at the name, every name taken.
  std::vector<Case> FileSystemCases() {
    const std::string address = nginx_.Url("/pictures/photo.jpg");
    const std::string sameSize(jpeg_.size(), 'x');
    return {
        {"read-only output folder", address, Before().File("photo.jpg", sameSize).File("other.png", png_),
         HandBack::Unchanged, "", false, false, "", Folder::kReadOnly},
        {"output \"folder\" is a file", address, Before().File("photo.jpg", sameSize), HandBack::Unchanged, "", false,
         false, "", Folder::kNotAFolder},
        {"output folder missing", address, {}, HandBack::Unchanged, "", false, false, "", Folder::kMissing},
        {"folder at the name", address, Before().Folder("photo.jpg"), HandBack::Path, "0001photo.jpg", true, true,
         jpeg_},
        {"named pipe at the name", address, Before().Fifo("photo.jpg"), HandBack::Path, "0001photo.jpg", true, true,
         jpeg_},
        {"symbolic link planted at the name", address, Before().Link("photo.jpg", "../outside/victim.jpg"),
         HandBack::Path, "0001photo.jpg", true, true, jpeg_},
        {"dangling link planted at the name", address, Before().Link("photo.jpg", "../outside/absent.jpg"),
         HandBack::Path, "0001photo.jpg", true, true, jpeg_},
        {"100 numbered names taken: retry save", address, Before().AllNumbersTaken("photo.jpg"), HandBack::Path,
         "photo.jpg.jpg", true, true, jpeg_},
        {"100 numbered names and the retry name taken", address,
         Before().AllNumbersTaken("photo.jpg").File("photo.jpg.jpg", sameSize), HandBack::Unchanged, "", false, false},
    };
  }

  // A disk of 1 MiB: a picture larger than that, and one that fits.
  std::vector<Case> FullDiskCases() {
    return {
        {"full disk (1 MiB disk, 1.5 MiB picture)", nginx_.Url("/pictures/large.png"),
         Before().File("large.png", "an older file").File("photo.jpg", jpeg_), HandBack::Unchanged, "", false, false,
         "", Folder::kFullDisk},
        {"full disk, the picture still fits", nginx_.Url("/pictures/photo.png"), Before().File("photo.jpg", jpeg_),
         HandBack::Path, "photo.png", true, true, png_, Folder::kFullDisk},
    };
  }

  static bool IsPicture(const std::string& path, const std::string& nameForDecoder) {
    return LoadsAsPicture(path, nameForDecoder);
  }

  static constexpr const char* kNotFoundPage =
      "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n";
  static constexpr std::uint64_t kOverBound = 520ull << 20;

  const std::string jpeg_ = EncodedPicture("jpeg", 64, 48);
  const std::string png_ = EncodedPicture("png", 64, 48, 3);
  // Larger than the 1 MiB disk on its own.
  const std::string largePng_ = StoredPng(1024, 1536, 5);

  TestServer backend_{Transport::kHttp};
  NginxServer nginx_;
  // One cache for all cases, as in a run: a connection broken by one case
  // must not spoil the next.
  ConnectionCache cache_;
  std::vector<std::string> rows_;
  // When set, every output folder lies on this exFAT file system, and full
  // and read-only disks are exFAT too.
  std::unique_ptr<LoopMount> exfat_;
};

TEST_F(FaultSuiteTest, ServerFaults) {
  // Made here, not in SetUp: only this test needs the 520 MiB of zeros.
  WriteFile(nginx_.Documents() / "bomb/zeros.jpg.gz", GzipOfZeros(kOverBound));
  const std::string old = "an older file of the same name";
  const Case cases[] = {
      {"normal picture", nginx_.Url("/pictures/photo.jpg"), {}, HandBack::Path, "photo.jpg", true, true, jpeg_},
      {"404 HTML page under a .jpg name", nginx_.Url("/missing/photo.jpg"), Before().File("photo.jpg", old),
       HandBack::Path, "0001photo.jpg", false, false, "", Folder::kPlain, " 404 "},
      {"redirect chain, 3 hops (302, 301, 307)",
       nginx_.Url("/r1/chain.jpg"),
       {},
       HandBack::Path,
       "chain.jpg",
       true,
       true,
       jpeg_,
       Folder::kPlain,
       " 302 "},
      {"redirect loop", nginx_.Url("/loop/a.jpg"), Before().File("a.jpg", old), HandBack::Empty, "", false, false, "",
       Folder::kPlain, " 302 "},
      {"redirect to a file:// address",
       nginx_.Url("/tofile/photo.jpg"),
       {},
       HandBack::Empty,
       "",
       false,
       false,
       "",
       Folder::kPlain,
       " 302 "},
      {"blank in the address (sent as %20)",
       nginx_.Url("/pictures/my photo.png"),
       {},
       HandBack::Path,
       "my photo.png",
       true,
       true,
       png_,
       Folder::kPlain,
       " 200 "},
      {"empty body", nginx_.Url("/pictures/empty.jpg"), {}, HandBack::Path, "empty.jpg", false, false},
      {"half a picture, sent complete", nginx_.Url("/pictures/half.png"), {}, HandBack::Path, "half.png", false, false},
      {"stall mid-body (30 s time-out)", nginx_.Url("/backend/stall.png"), Before().File("stall.png", old),
       HandBack::Empty, "", false, false},
      {"connection dropped mid-body", nginx_.Url("/backend/reset.png"), Before().File("reset.png", old),
       HandBack::Empty, "", false, false},
      {"body of 520 MiB, length announced", nginx_.Url("/big/huge.jpg"), Before().File("huge.jpg", old),
       HandBack::Empty, "", false, false},
      // A coding is never decoded: what came is judged, and is no picture.
      {"520 MiB if decoded (gzip, 0.5 MiB sent, not decoded)", nginx_.Url("/bomb/zeros.jpg"),
       Before().File("zeros.jpg", old), HandBack::Path, "0001zeros.jpg", false, false, "", Folder::kPlain, "ce=gzip"},
      {"gzip content-encoding (not decoded)",
       nginx_.Url("/gz/photo.png"),
       {},
       HandBack::Path,
       "photo.png",
       false,
       false,
       "",
       Folder::kPlain,
       "ce=gzip"},
      {"corrupt gzip coding (not decoded)", nginx_.Url("/gz/broken.png"), Before().File("broken.png", old),
       HandBack::Path, "0001broken.png", false, false, "", Folder::kPlain, "ce=gzip"},
      {"chunked transfer",
       nginx_.Url("/backend/chunked.png"),
       {},
       HandBack::Path,
       "chunked.png",
       true,
       true,
       png_,
       Folder::kPlain,
       "te=chunked"},
      {"untrusted certificate", nginx_.Url("/pictures/photo.jpg", Listener::kUntrusted),
       Before().File("photo.jpg", old), HandBack::Empty, "", false, false},
      {"certificate for another host",
       nginx_.Url("/pictures/photo.jpg", Listener::kWrongHost),
       {},
       HandBack::Empty,
       "",
       false,
       false},
      {"PNG header claims 100000 x 100000",
       nginx_.Url("/claims/huge.png"),
       {},
       HandBack::Path,
       "huge.png",
       false,
       false},
      {"JPEG header claims 65500 x 65500",
       nginx_.Url("/claims/huge.jpg"),
       {},
       HandBack::Path,
       "huge.jpg",
       false,
       false},
  };
  for (const Case& c : cases) Check(c);
  PrintMatrix("server faults");
}

TEST_F(FaultSuiteTest, FileSystemFaults) {
  const std::vector<Case> cases = FileSystemCases();
  for (const Case& c : cases) Check(c);
  PrintMatrix("file-system faults");
}

TEST_F(FaultSuiteTest, FullDisk) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk needs a 1 MiB tmpfs, and mounting one needs root";
  {
    TempDir probe;
    TmpfsMount mount(probe.Path() / "probe", "size=1m");
    if (!mount.Mounted()) GTEST_SKIP() << "this system refuses to mount a tmpfs, so a full disk cannot be made";
  }
  const std::vector<Case> cases = FullDiskCases();
  for (const Case& c : cases) Check(c);
  PrintMatrix("full disk");
}

TEST_F(FaultSuiteTest, FileSystemFaultsOnExfat) {
  // A USB stick as desktops mount it: exFAT through FUSE, without unnamed
  // files, hard links or a rename that never replaces.
  exfat_ = std::make_unique<LoopMount>(ForeignFileSystem::kExfat, 64u << 20);
  if (!exfat_->Mounted()) GTEST_SKIP() << exfat_->WhyNot();
  for (const Case& c : FileSystemCases()) Check(c);
  for (const Case& c : FullDiskCases()) Check(c);
  PrintMatrix("file-system faults on exFAT");
}

}  // namespace
}  // namespace pixharbor::test
