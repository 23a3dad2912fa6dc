// The opened folder's journal of final names being placed: a later run
// removes the empty or short file a killed program left under a name, and
// never a file that holds the whole body or that someone else made.
#include "platform/files/open_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "folder_snapshot.h"
#include "platform/files/file_descriptor.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* label;
  const char* name;
  std::size_t written;  // bytes the killed program put under the name; -1: it made no file
  bool changedLater;    // the file was written again an hour after the kill
  bool removed;
};

// In a child that dies without tidying up: records the placing of `c.name`
// for a body of 1000 bytes, makes the file as far as the case says.
void KilledWhilePlacing(const fs::path& folder, const Case& c) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto opened = OpenFolder::Open(folder.string());
    if (!opened) ::_exit(1);
    opened->MarkPlacing(c.name, 1000);
    if (c.written != static_cast<std::size_t>(-1)) {
      const int fd = ::openat(opened->Descriptor(), c.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) ::_exit(1);
      const std::string bytes(c.written, 'x');
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(1);
    }
    ::_exit(0);  // no destructor runs: the journal stays, its lock goes
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OpenFolderTest, ANewRunRemovesOnlyTheFilesADeadProgramLeftUnderFinalNames) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"the empty placeholder", "a.png", 0, false, true},
      {"a part of the body written in place", "b.png", 10, false, true},
      {"the whole body", "c.png", 1000, false, false},
      {"a short file the user wrote there later", "d.png", 0, true, false},
      {"killed before the name was made, the user's older file there", "user.png", kNone, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::WriteFile(dir.Path() / "mine.jpg", "the user's own");
    if (c.written == kNone) {
      test::WriteFile(dir.Path() / c.name, "short");
      const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir.Path() / c.name).c_str(), old, 0), 0);
    }
    KilledWhilePlacing(dir.Path(), c);
    if (c.changedLater) {
      const timespec later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir.Path() / c.name).c_str(), later, 0), 0);
    }
    ASSERT_EQ(test::EntryNames(dir.Path()).size(), 3u) << "no journal was left";

    const auto opened = OpenFolder::Open(dir.Folder());
    ASSERT_TRUE(opened);
    RemoveLeftovers(*opened);
    std::set<std::string> expected{"mine.jpg"};
    if (!c.removed) expected.insert(c.name);
    EXPECT_EQ(test::EntryNames(dir.Path()), expected);
    EXPECT_EQ(test::ReadFile(dir.Path() / "mine.jpg"), "the user's own");
  }
}

TEST(OpenFolderTest, ALiveProgramsJournalAndFilesAreKept) {
  test::TempDir dir;
  const auto live = OpenFolder::Open(dir.Folder());
  ASSERT_TRUE(live);
  live->MarkPlacing("live.png", 1000);
  test::WriteFile(dir.Path() / "live.png", "");
  std::string partName;
  FileDescriptor part(CreateOwnFile(live->Descriptor(), kReceiveSuffix, &partName));
  ASSERT_GE(part.Get(), 0);
  const auto before = test::EntryNames(dir.Path());
  ASSERT_EQ(before.size(), 3u);  // the journal, the placeholder, the receive file

  // Another run in the same folder; its own lock attempts conflict with
  // this one's as another program's would.
  const auto other = OpenFolder::Open(dir.Folder());
  RemoveLeftovers(*other);
  EXPECT_EQ(test::EntryNames(dir.Path()), before);

  // Once the program is done, its journal goes with it.
  ::unlinkat(live->Descriptor(), partName.c_str(), 0);
  fs::remove(dir.Path() / "live.png");
  const_cast<std::shared_ptr<OpenFolder>&>(live).reset();
  EXPECT_TRUE(test::EntryNames(dir.Path()).empty());
}

}  // namespace
}  // namespace pixharbor
