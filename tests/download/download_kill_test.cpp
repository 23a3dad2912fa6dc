// A download process killed midway leaves the output folder as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

#include "loop_mount.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

extern char** environ;

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;

// Per name, the entry's size and a digest of its bytes: short enough to
// print when the folder differs.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string bytes = entry.is_symlink() ? "link" : ReadFile(entry.path());
    contents[entry.path().filename().string()] =
        std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
  }
  return contents;
}

// Bytes of the largest regular file the process `pid` holds open (the body
// it is receiving, in the output folder or, where that takes no unnamed
// file, in the temporary folder); -1 when it holds none.
long long OpenFileBytes(pid_t pid) {
  long long bytes = -1;
  std::error_code ec;
  const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : fs::directory_iterator(fdFolder, ec)) {
    struct stat info {};
    if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      bytes = std::max<long long>(bytes, info.st_size);
  }
  return bytes;
}

// Kills a download midway into a folder inside `root` (the system's
// temporary folder when empty) and checks the folder.
void KillMidDownload(const fs::path& root) {
  // A picture that arrives slowly: its first part at once, then a piece every
  // 20 ms for far longer than the test waits.
  const std::string head = FlatPng(2000, 2000).substr(0, 40000);
  std::atomic<std::size_t> sent{0};
  TestServer server;
  server.Handle("/slow/photo.png", [&](const httplib::Request&, httplib::Response& response) {
    const std::size_t total = 64u << 20;
    response.set_content_provider(total, "image/png",
                                  [&, head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0) {
                                      sink.write(head.data(), head.size());
                                      sent += head.size();
                                      return true;
                                    }
                                    if (!server.Pause(std::chrono::milliseconds(20))) return false;
                                    const std::string piece(16 * 1024, '\0');
                                    if (!sink.write(piece.data(), piece.size())) return false;
                                    sent += piece.size();
                                    return true;
                                  });
  });

  std::unique_ptr<TempDir> made = root.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(root);
  const TempDir& folder = *made;
  const std::string older = FlatPng(30, 30);
  WriteFile(folder.Path() / "photo.png", older);
  WriteFile(folder.Path() / "0001photo.png", "a numbered file");
  const auto before = Contents(folder.Path());

  const std::string address = server.Url("/slow/photo.png");
  const std::string helper = DOWNLOAD_KILL_HELPER;
  const std::string folderArg = folder.Folder();
  char* argv[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(folderArg.c_str()),
                  const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);

  // Wait until the helper has part of the body on disk, then kill it.  The
  // server must have sent it too: while the helper starts, the dynamic
  // loader holds its shared libraries open, which are large files as well.
  long long onDisk = -1;
  for (int i = 0; i < 1000 && (onDisk < 100000 || sent.load() <= 100000u); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    onDisk = OpenFileBytes(pid);
  }
  EXPECT_GE(onDisk, 100000) << "the helper never wrote the body to disk";
  EXPECT_GT(sent.load(), 100000u);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EXPECT_EQ(Contents(folder.Path()), before);
}

TEST(DownloadKillTest, AKilledDownloadLeavesTheFolderAsItWas) { KillMidDownload({}); }

TEST(DownloadKillTest, AKilledDownloadLeavesAnExfatFolderAsItWas) {
  // exFAT takes no unnamed file: the body is received elsewhere.
  LoopMount exfat(ForeignFileSystem::kExfat, 64u << 20);
  if (!exfat.Mounted()) GTEST_SKIP() << exfat.WhyNot();
  KillMidDownload(exfat.Path());
}

}  // namespace
}  // namespace pixharbor::test
