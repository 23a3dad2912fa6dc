// A download process killed midway leaves the output folder as it was, and
// what a killed program leaves where it cannot (on file systems without
// unnamed files or renames that never replace) is removed by the next
// run, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "killed_leftovers.h"
#include "loop_mount.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/leftovers.h"
#include "platform/files/open_folder.h"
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

// The hidden receive files in `folder`, by name, with their sizes.
std::map<std::string, std::uintmax_t> ReceiveFiles(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".pixharbor-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".part")
      files[name] = entry.file_size(ec);
  }
  return files;
}

pid_t SpawnHelper(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), DOWNLOAD_KILL_HELPER);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void KillAndReap(pid_t pid) {
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Waits (generously, for a loaded machine) until `done` holds.
template <typename Condition>
bool WaitFor(Condition done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Kills a download during its transfer and another during the last way of
// naming, each leaving its files; keeps a third one running; then starts a
// new run's removal of leftovers in that folder.
void LeftoversOfKilledPrograms(const fs::path& root) {
  const std::string head = FlatPng(2000, 2000).substr(0, 40000);
  TestServer server;
  server.Handle("/slow/photo.png", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(64u << 20, "image/png",
                                  [&, head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0) return sink.write(head.data(), head.size());
                                    if (!server.Pause(std::chrono::milliseconds(20))) return false;
                                    const std::string piece(16 * 1024, '\0');
                                    return sink.write(piece.data(), piece.size());
                                  });
  });
  server.ServeBytes("/late.png", EncodedPicture("png", 30, 20), "image/png");

  // The helpers' state folder is the test's own.
  const StateSandbox state;
  TempDir folder(root);
  TempDir temporary;
  // The user's files, some of them like ours in name or size.
  WriteFile(folder.Path() / "photo.png", FlatPng(30, 30));
  WriteFile(folder.Path() / "0001photo.png", "a numbered file");
  WriteFile(folder.Path() / "empty.png", "");
  WriteFile(folder.Path() / ".pixharbor-notes.txt", "notes");
  const auto users = Contents(folder.Path());
  const std::string address = server.Url("/slow/photo.png");
  // A ledger knows the folder and the files by their numbers, which through
  // FUSE last only while the kernel remembers them: what a dead program
  // left is held from before its kill, as on a machine with memory to spare.
  std::vector<FileDescriptor> known;
  const auto holdWhatIsThere = [&] {
    for (FileDescriptor& held : HoldNumbers(folder.Path())) known.push_back(std::move(held));
  };

  // Killed while the body arrives.
  const pid_t receiving = SpawnHelper({"--no-unnamed", folder.Folder(), address});
  ASSERT_GT(receiving, 0);
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& [name, size] : ReceiveFiles(folder.Path()))
      if (size > 100000) return true;
    return false;
  })) << "no hidden receive file grew";
  holdWhatIsThere();
  KillAndReap(receiving);
  const auto deadReceiving = ReceiveFiles(folder.Path());
  EXPECT_EQ(deadReceiving.size(), 1u);

  // Killed with the empty placeholder under the final name.
  const std::string ready = (temporary.Path() / "ready").string();
  const pid_t placing = SpawnHelper({"--stop-at-placeholder", ready, folder.Folder(), server.Url("/late.png")});
  ASSERT_GT(placing, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(ready); })) << "the helper never made the placeholder";
  holdWhatIsThere();
  KillAndReap(placing);
  fs::remove(ready);
  EXPECT_TRUE(fs::exists(folder.Path() / "late.png"));
  EXPECT_EQ(fs::file_size(folder.Path() / "late.png"), 0u);

  // A second program, still receiving, in the same folder.
  const auto deadFiles = ReceiveFiles(folder.Path());
  EXPECT_EQ(deadFiles.size(), 2u) << "the placing program left no hidden file";
  const pid_t live = SpawnHelper({"--no-unnamed", folder.Folder(), address});
  ASSERT_GT(live, 0);
  std::string liveName;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& [name, size] : ReceiveFiles(folder.Path()))
      if (deadFiles.count(name) == 0 && size > 100000) liveName = name;
    return !liveName.empty();
  })) << "the second program never received";

  // The temporary folder: the user's files with our pattern, one of them
  // unlocked as a dead program's would be.  The program never names a file
  // there, so neither is ours.
  WriteFile(temporary.Path() / ".pixharbor-Dead01.part", "left behind");
  WriteFile(temporary.Path() / ".pixharbor-Live01.part", "in use");
  FileDescriptor held(::open((temporary.Path() / ".pixharbor-Live01.part").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  const auto temporaryBefore = Contents(temporary.Path());

  {
    const ScopedVariable tmpdir("TMPDIR", temporary.Path().string());
    const LeftoverCounts counts = RemoveLeftovers();
    EXPECT_TRUE(counts.finished);
    EXPECT_EQ(counts.ledgers, 2u) << "both dead programs' ledgers were read";
  }

  // Every file of ours is gone but the live one; the user's are as before.
  auto after = Contents(folder.Path());
  EXPECT_EQ(after.count(liveName), 1u) << "the live program's file was removed";
  after.erase(liveName);
  EXPECT_EQ(after, users);
  EXPECT_EQ(Contents(temporary.Path()), temporaryBefore);
  KillAndReap(live);
  EXPECT_EQ(state.Ledgers().size(), 1u) << "the live program's ledger is left to its next run";
}

TEST(DownloadKillTest, ANewRunRemovesWhatKilledProgramsLeftAndNothingElse) {
  LeftoversOfKilledPrograms(fs::temp_directory_path());
}

TEST(DownloadKillTest, ANewRunRemovesWhatKilledProgramsLeftOnExfat) {
  LoopMount exfat(ForeignFileSystem::kExfat, 64u << 20);
  if (!exfat.Mounted()) GTEST_SKIP() << exfat.WhyNot();
  LeftoversOfKilledPrograms(exfat.Path());
}

TEST(DownloadKillTest, ANewRunRemovesWhatKilledProgramsLeftOnNtfs) {
  LoopMount ntfs(ForeignFileSystem::kNtfs, 64u << 20);
  if (!ntfs.Mounted()) GTEST_SKIP() << ntfs.WhyNot();
  LeftoversOfKilledPrograms(ntfs.Path());
}

}  // namespace
}  // namespace pixharbor::test
