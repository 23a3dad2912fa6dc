// The files of ours that get a name in the opened folder are recorded in the
// user's state folder: a later run removes what a killed program left under
// a name, and never a file that holds the whole body, that the user has
// changed or put in its place, or that was there before.
#include "platform/files/open_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "folder_snapshot.h"
#include "killed_leftovers.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/leftovers.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBody = 1000;

enum class Made {
  kReceiveFile,         // a hidden receive file with part of a body
  kPlaceholder,         // the empty placeholder under the final name
  kPlaceholderUnnoted,  // the placeholder, killed before its record was completed
  kPartWritten,         // part of a small body written under its final name
  kWholeWritten,        // the whole body written under its final name
  kCreationFailed,      // killed after the exclusive creation failed on the user's file
};

enum class Later {
  kNothing,
  kUserWroteIntoIt,       // the user wrote into the file after the kill
  kUserPutOwnInItsPlace,  // the user removed it and made an empty file of that name
};

struct Case {
  const char* label;
  Made made;
  Later later;
  bool removed;
};

// In a killed child: makes the case's file in `folder` as the file layer
// does; the name it made in `*name` (a receive file's name is random).
bool KilledWhileMaking(const fs::path& folder, Made made, const test::TempDir& names) {
  return test::InKilledChild([&] {
    const auto opened = test::OpenNeverClosed(folder);
    if (!opened) return false;
    std::string name = "photo.png";
    int fd = -1;
    switch (made) {
      case Made::kReceiveFile: {
        int mark = 0;
        fd = opened->CreateReceiveFile(&name, &mark).Release();
        break;
      }
      case Made::kPlaceholder:
      case Made::kPlaceholderUnnoted:
      case Made::kCreationFailed: {
        const int mark = opened->MarkCreating(OwnFileKind::kPlaceholder, name, kBody);
        fd = ::openat(opened->Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made == Made::kCreationFailed) {
          const bool taken = fd < 0 && errno == EEXIST;
          test::WriteFile(names.Path() / "made", name);
          return taken;
        }
        if (made == Made::kPlaceholder) opened->MarkMade(mark, fd);
        break;
      }
      case Made::kPartWritten:
      case Made::kWholeWritten: {
        const int mark = opened->MarkCreating(OwnFileKind::kWritten, name, kBody);
        fd = ::openat(opened->Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        opened->MarkMade(mark, fd);
        break;
      }
    }
    if (fd < 0) return false;
    const std::string bytes(made == Made::kWholeWritten ? kBody : made == Made::kPartWritten ? 10 : 0, 'x');
    if (made == Made::kReceiveFile) {
      if (::write(fd, "part of a body", 14) != 14) return false;
    } else if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return false;
    }
    test::WriteFile(names.Path() / "made", name);
    return true;  // no destructor runs: the ledger stays, its lock goes
  });
}

TEST(OpenFolderTest, ANewRunRemovesOnlyTheFilesADeadProgramLeftAsItLeftThem) {
  const Case cases[] = {
      {"a receive file", Made::kReceiveFile, Later::kNothing, true},
      {"the empty placeholder", Made::kPlaceholder, Later::kNothing, true},
      {"the placeholder, killed before its record was completed", Made::kPlaceholderUnnoted, Later::kNothing, true},
      {"a part of the body written in place", Made::kPartWritten, Later::kNothing, true},
      {"the whole body written in place", Made::kWholeWritten, Later::kNothing, false},
      {"the placeholder, written into by the user later", Made::kPlaceholder, Later::kUserWroteIntoIt, false},
      {"the placeholder, replaced by the user's own empty file", Made::kPlaceholder, Later::kUserPutOwnInItsPlace,
       false},
      {"an unnoted placeholder, replaced by the user's own empty file", Made::kPlaceholderUnnoted,
       Later::kUserPutOwnInItsPlace, false},
      {"killed after the name was found taken by the user's empty file", Made::kCreationFailed, Later::kNothing, false},
      {"a receive file, written into by the user later", Made::kReceiveFile, Later::kUserWroteIntoIt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::StateSandbox state;
    test::TempDir dir;
    test::TempDir names;
    test::WriteFile(dir.Path() / "mine.jpg", "the user's own");
    if (c.made == Made::kCreationFailed) {
      test::WriteFile(dir.Path() / "photo.png", "");
      // Made a clock step before the program's try, as a file that was
      // there before is.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(KilledWhileMaking(dir.Path(), c.made, names));
    const std::string made = test::ReadFile(names.Path() / "made");
    ASSERT_EQ(state.Ledgers().size(), 1u) << "the killed program left its ledger";
    if (c.later == Later::kUserWroteIntoIt) {
      // Later than the making of a file takes, as any later change is.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      test::WriteFile(dir.Path() / made, "the user's words");
    }
    if (c.later == Later::kUserPutOwnInItsPlace) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      fs::remove(dir.Path() / made);
      test::WriteFile(dir.Path() / made, "");
    }
    const test::Snapshot before = test::Take(dir.Path());

    const LeftoverCounts counts = RemoveLeftovers();
    EXPECT_TRUE(counts.finished);
    EXPECT_EQ(counts.ledgers, 1u);
    test::Snapshot expected = before;
    if (c.removed) expected.erase(made);
    EXPECT_EQ(test::Take(dir.Path()), expected);
    EXPECT_TRUE(state.Ledgers().empty()) << "the dead program's ledger went";
  }
}

TEST(OpenFolderTest, ALiveProgramsLedgerAndFilesAreKeptAndGoWithIt) {
  test::StateSandbox state;
  test::TempDir dir;
  auto live = OpenFolder::Open(dir.Folder());
  ASSERT_TRUE(live);
  const int placeholder = live->MarkCreating(OwnFileKind::kPlaceholder, "live.png", kBody);
  FileDescriptor made(::openat(live->Descriptor(), "live.png", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  live->MarkMade(placeholder, made.Get());
  std::string partName;
  int partMark = 0;
  FileDescriptor part(live->CreateReceiveFile(&partName, &partMark));
  ASSERT_GE(part.Get(), 0);
  const auto before = test::EntryNames(dir.Path());
  ASSERT_EQ(before.size(), 2u);  // the placeholder, the receive file
  ASSERT_EQ(state.Ledgers().size(), 1u);

  // Another run's removal: the ledger's lock conflicts with it as another
  // program's would.
  const LeftoverCounts counts = RemoveLeftovers();
  EXPECT_EQ(counts.ledgers, 0u);
  EXPECT_EQ(test::EntryNames(dir.Path()), before);

  // Once the program is done, its ledger goes with it.
  ::unlinkat(live->Descriptor(), partName.c_str(), 0);
  live->Forget(partMark);
  fs::remove(dir.Path() / "live.png");
  live->Forget(placeholder);
  live.reset();
  EXPECT_TRUE(test::EntryNames(dir.Path()).empty());
  EXPECT_TRUE(state.Ledgers().empty());
}

TEST(OpenFolderTest, LeavingRemovesEveryFileOfOursStillNamed) {
  test::StateSandbox state;
  test::TempDir dir;
  test::WriteFile(dir.Path() / "mine.jpg", "the user's own");
  const auto opened = OpenFolder::Open(dir.Folder());
  const int placeholder = opened->MarkCreating(OwnFileKind::kPlaceholder, "photo.png", kBody);
  FileDescriptor made(::openat(opened->Descriptor(), "photo.png", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  opened->MarkMade(placeholder, made.Get());
  std::string partName;
  int partMark = 0;
  FileDescriptor part(opened->CreateReceiveFile(&partName, &partMark));
  ASSERT_GE(part.Get(), 0);
  // A file of ours that was committed meanwhile is the user's picture now.
  std::string savedName;
  int savedMark = 0;
  FileDescriptor saved(opened->CreateReceiveFile(&savedName, &savedMark));
  ASSERT_EQ(::renameat(opened->Descriptor(), savedName.c_str(), opened->Descriptor(), "saved.png"), 0);
  opened->Forget(savedMark);

  RemoveEveryOwnFile();
  EXPECT_EQ(test::EntryNames(dir.Path()), (std::set<std::string>{"mine.jpg", "saved.png"}));
  EXPECT_TRUE(state.Ledgers().empty());
}

}  // namespace
}  // namespace pixharbor
