// Nothing found in the output folder or the temporary folder can get a file
// removed: not a journal in any form naming the user's files, their times
// and sizes, or paths outside the folder; not a user's file that merely has
// our name pattern; not a dead program's ledger copied about.  Only a
// state folder that is the user's own is believed, and one removal reads a
// bounded number of ledgers.
#include "platform/files/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "folder_snapshot.h"
#include "killed_leftovers.h"
#include "platform/files/file_calls.h"
#include "platform/files/open_folder.h"
#include "platform/files/own_file_ledger.h"
#include "platform/files/state_folder.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

std::string Padded(unsigned long long value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

// A record as journals in the output folder used to hold them:
//   P SIZE(20) SECONDS(20) LENGTH(5) name\n
std::string JournalRecord(const std::string& name, unsigned long long size, long long seconds) {
  return "P " + Padded(size, 20) + " " + Padded(static_cast<unsigned long long>(seconds), 20) + " " +
         Padded(name.size(), 5) + " " + name + "\n";
}

long long ModifiedSeconds(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : 0;
}

// A dead program's receive file in `folder`; its name.
std::string DeadReceiveFile(const fs::path& folder) {
  const auto before = test::OwnPatternNames(folder);
  EXPECT_TRUE(test::LeaveReceiveFiles(folder, 1, 1));
  for (const std::string& name : test::OwnPatternNames(folder)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) return name;
  }
  return {};
}

TEST(LeftoversTest, NothingPlantedInTheFoldersIsTakenForARecordOrForAFileOfOurs) {
  test::StateSandbox state;
  test::TempDir dir;
  test::TempDir temporary;
  test::TempDir outside;
  const test::ScopedVariable tmpdir("TMPDIR", temporary.Path().string());

  // The user's files: camera pictures, empty and short files, files with
  // our pattern, and files outside the folder.
  test::WriteFile(dir.Path() / "photo.jpg", std::string(4000, 'p'));
  test::WriteFile(dir.Path() / "empty.png", "");
  test::WriteFile(dir.Path() / "short.png", "ab");
  for (const char* name : {".pixharbor-DDDDDD.part", ".pixharbor-EEEEEE.part", ".pixharbor-FFFFFF.ledger"})
    test::WriteFile(dir.Path() / name, std::string("the user's ") + name);
  test::WriteFile(dir.Path() / ".pixharbor-GGGGGG.part", "");
  test::WriteFile(temporary.Path() / ".pixharbor-DDDDDD.part", "the user's own, in the temporary folder");
  test::WriteFile(temporary.Path() / ".pixharbor-HHHHHH.part", "");
  test::WriteFile(outside.Path() / "outside.jpg", "outside");
  fs::create_directory(dir.Path() / "sub");
  test::WriteFile(dir.Path() / "sub" / "inner.jpg", "inner");

  // Journals of every kind: naming photo.jpg with its exact time and a huge
  // size, and with times all around it; naming the empty and short files;
  // naming paths outside the folder.  One of them also in the temporary
  // folder.
  const long long photoTime = ModifiedSeconds(dir.Path() / "photo.jpg");
  std::string sweep;
  for (long long offset : {-31536000LL, -86400LL, -3600LL, -30LL, -2LL, -1LL, 0LL, 1LL, 2LL, 30LL, 3600LL})
    sweep += JournalRecord("photo.jpg", 1ull << 40, photoTime + offset);
  const std::string journals[] = {
      JournalRecord("photo.jpg", 1ull << 40, photoTime),
      sweep,
      JournalRecord("empty.png", 1000, ModifiedSeconds(dir.Path() / "empty.png")) +
          JournalRecord("short.png", 1000, ModifiedSeconds(dir.Path() / "short.png")),
      JournalRecord("../" + outside.Path().filename().string() + "/outside.jpg", 1ull << 40, photoTime) +
          JournalRecord((outside.Path() / "outside.jpg").string(), 1ull << 40, photoTime) +
          JournalRecord("sub/inner.jpg", 1ull << 40, photoTime) + JournalRecord("..", 1, photoTime) +
          JournalRecord(".", 1, photoTime),
  };
  const char letters[] = "ABCD";
  for (std::size_t i = 0; i < std::size(journals); ++i)
    test::WriteFile(dir.Path() / (std::string(".pixharbor-AAAAA") + letters[i] + ".pending"), journals[i]);
  test::WriteFile(temporary.Path() / ".pixharbor-AAAAAA.pending", journals[0]);

  // A dead program's ledger, copied into the output folder and the
  // temporary folder after its file there was replaced by the user's.
  ASSERT_TRUE(test::InKilledChild([&] {
    const auto opened = test::OpenNeverClosed(dir.Path());
    const int mark = opened->MarkCreating(OwnFileKind::kPlaceholder, "late.png", 1000);
    const int fd = ::openat(opened->Descriptor(), "late.png", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    opened->MarkMade(mark, fd);
    return fd >= 0;
  }));
  ASSERT_EQ(state.Ledgers().size(), 1u);
  const fs::path ledger = state.Folder() / state.Ledgers().front();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a step of the clock
  fs::remove(dir.Path() / "late.png");
  test::WriteFile(dir.Path() / "late.png", "");
  fs::copy_file(ledger, dir.Path() / ".pixharbor-CCCCCC.ledger");
  fs::copy_file(ledger, temporary.Path() / ".pixharbor-CCCCCC.ledger");
  const test::Snapshot userFiles = test::Take(dir.Path());
  const test::Snapshot temporaryFiles = test::Take(temporary.Path());
  const test::Snapshot outsideFiles = test::Take(outside.Path());
  // And a dead program's real receive file among them, which goes.
  const std::string dead = DeadReceiveFile(dir.Path());
  ASSERT_FALSE(dead.empty());

  const LeftoverCounts counts = RemoveLeftovers();
  EXPECT_TRUE(counts.finished);
  EXPECT_EQ(counts.files, 1u) << "only the dead program's receive file is a file of ours";
  EXPECT_EQ(test::Take(dir.Path()), userFiles);
  EXPECT_EQ(test::Take(temporary.Path()), temporaryFiles);
  EXPECT_EQ(test::Take(outside.Path()), outsideFiles);
  EXPECT_EQ(test::Take(dir.Path() / "sub"), (test::Snapshot{{"inner.jpg", {'f', "inner"}}}));
}

enum class StateFault {
  kLink,           // the state folder is a symbolic link to another folder
  kOtherOwner,     // it belongs to another user
  kGroupWritable,  // others may write in it
  kLedgerLink,     // a ledger in it is a link to a ledger elsewhere
};

TEST(LeftoversTest, AStateFolderThatIsNotTheUsersOwnIsNeitherBelievedNorWritten) {
  const struct {
    const char* label;
    StateFault fault;
  } cases[] = {
      {"a link", StateFault::kLink},
      {"another user's", StateFault::kOtherOwner},
      {"writable by the group", StateFault::kGroupWritable},
      {"a ledger that is a link", StateFault::kLedgerLink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.fault == StateFault::kOtherOwner && ::geteuid() != 0) {
      std::printf("skipping the case of another user's state folder: giving a folder away needs root\n");
      continue;
    }
    test::StateSandbox state;
    test::TempDir dir;
    // A dead program's receive file with its ledger in a real state folder.
    const std::string dead = DeadReceiveFile(dir.Path());
    ASSERT_FALSE(dead.empty());
    const fs::path real = state.Home() / "real";
    switch (c.fault) {
      case StateFault::kLink:
        fs::rename(state.Folder(), real);
        fs::create_directory_symlink(real, state.Folder());
        break;
      case StateFault::kOtherOwner:
        ASSERT_EQ(::chown(state.Folder().c_str(), 12345, 12345), 0);
        break;
      case StateFault::kGroupWritable:
        ASSERT_EQ(::chmod(state.Folder().c_str(), 0770), 0);
        break;
      case StateFault::kLedgerLink: {
        fs::create_directory(real);
        const std::string ledger = state.Ledgers().front();
        fs::rename(state.Folder() / ledger, real / ledger);
        fs::create_symlink(real / ledger, state.Folder() / ledger);
        break;
      }
    }
    const test::Snapshot before = test::Take(dir.Path());
    const test::Snapshot stateBefore = test::Take(state.Folder());

    EXPECT_EQ(RemoveLeftovers().files, 0u);
    EXPECT_EQ(test::Take(dir.Path()), before);
    if (c.fault != StateFault::kLedgerLink) {
      // Nor is a ledger made there.
      const auto opened = OpenFolder::Open(dir.Folder());
      EXPECT_EQ(opened->MarkCreating(OwnFileKind::kPlaceholder, "new.png", 1), OwnFileLedger::kNoMark);
    }
    EXPECT_EQ(test::Take(state.Folder()), stateBefore);
  }
}

TEST(LeftoversTest, TheStateFolderIsMadePrivateWhereTheUserHasNone) {
  test::TempDir home;
  const test::ScopedVariable homeVariable("HOME", home.Path().string());
  for (const char* value : {"", "relative/state"}) {
    SCOPED_TRACE(value);
    // Unset or not an absolute path: ~/.local/state is used.
    const test::ScopedVariable stateVariable("XDG_STATE_HOME", value);
    EXPECT_EQ(StateFolderPath(), home.Path().string() + "/.local/state/pixharbor");
    EXPECT_GE(OpenStateFolder(true).Get(), 0);
    for (const fs::path& made :
         {home.Path() / ".local", home.Path() / ".local/state", home.Path() / ".local/state/pixharbor"}) {
      struct stat info {};
      ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
      EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    }
  }
}

// A removal in another program after each call that makes a ledger: it
// must never find the ledger unlocked or without its header.
std::size_t takenByRemovals = 0;
bool removing = false;
void RemoveAfterwards() {
  if (removing) return;
  removing = true;
  takenByRemovals += RemoveLeftovers().ledgers;
  removing = false;
}
int OpenThenRemove(int folder, const char* path, int flags, mode_t mode) {
  const int fd = ::openat(folder, path, flags, mode);
  RemoveAfterwards();
  return fd;
}
int LinkThenRemove(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const int done = ::linkat(fromFolder, from, toFolder, to, flags);
  RemoveAfterwards();
  return done;
}

TEST(LeftoversTest, ARemovalRunningWhileALedgerIsMadeLeavesIt) {
  const test::StateSandbox state;
  test::TempDir folder;
  FileCalls calls = SystemFileCalls();
  calls.open = &OpenThenRemove;
  calls.linkat = &LinkThenRemove;
  takenByRemovals = 0;
  ReplaceFileCalls(&calls);
  const std::shared_ptr<OpenFolder> opened = OpenFolder::Open(folder.Folder());
  ASSERT_NE(opened, nullptr);
  std::string name;
  int mark = OwnFileLedger::kNoMark;
  const bool made = opened->CreateReceiveFile(&name, &mark).Get() >= 0;
  ReplaceFileCalls(nullptr);
  ASSERT_TRUE(made);
  EXPECT_NE(mark, OwnFileLedger::kNoMark) << "the file is recorded";
  EXPECT_EQ(takenByRemovals, 0u) << "a removal took the ledger in the making";
  ASSERT_EQ(state.Ledgers().size(), 1u);
  // The ledger is whole and records the file.
  const FileDescriptor ledger(::open((state.Folder() / state.Ledgers()[0]).c_str(), O_RDONLY | O_CLOEXEC));
  LedgerContents contents;
  ASSERT_TRUE(ReadLedger(ledger.Get(), &contents));
  ASSERT_EQ(contents.records.size(), 1u);
  EXPECT_EQ(contents.records[0].name, name);
}

TEST(LeftoversTest, OneRemovalReadsABoundedNumberOfLedgersAndStopsWhenAsked) {
  test::StateSandbox state;
  test::TempDir dir;
  ASSERT_TRUE(test::LeaveReceiveFiles(dir.Path(), 5, 3));
  ASSERT_EQ(state.Ledgers().size(), 5u);
  ASSERT_EQ(test::OwnPatternNames(dir.Path()).size(), 15u);

  const std::atomic<bool> stop{true};
  EXPECT_FALSE(RemoveLeftovers({}, &stop).finished);
  EXPECT_EQ(test::OwnPatternNames(dir.Path()).size(), 15u);

  LeftoverBounds bounds;
  bounds.ledgers = 2;
  LeftoverCounts counts = RemoveLeftovers(bounds);
  EXPECT_EQ(counts.ledgers, 2u);
  EXPECT_EQ(counts.files, 6u);
  EXPECT_EQ(state.Ledgers().size(), 3u);
  EXPECT_EQ(test::OwnPatternNames(dir.Path()).size(), 9u);

  // The sweep of a run: on a thread of its own.
  LeftoverSweep sweep;
  for (int i = 0; i < 30000 && !sweep.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(sweep.Finished());
  counts = sweep.Counts();
  EXPECT_EQ(counts.ledgers, 3u);
  EXPECT_EQ(counts.files, 9u);
  EXPECT_TRUE(state.Ledgers().empty());
  EXPECT_TRUE(test::OwnPatternNames(dir.Path()).empty());
}

}  // namespace
}  // namespace pixharbor
