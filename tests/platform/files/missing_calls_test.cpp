// The temporary file on an ordinary folder whose file system is made to
// lack O_TMPFILE, linkat, link and renameat2, alone and together, with each
// error that real file systems give for them: every commit still gives the
// name without replacing anything, and no temporary file is left.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "folder_snapshot.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_system.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;
using Commit = TemporaryFile::CommitResult;

enum Call : unsigned {
  kTmpfile = 1,
  kLinkat = 2,
  kLink = 4,
  kRenameat2 = 8,
};

// What the replaced calls refuse, and how often the plain rename was used.
struct Refusals {
  // The folder whose file system lacks the calls; others have them all.
  std::string folder;
  unsigned calls = 0;
  int error = 0;
  // Exclusive creation of a name holding this text fails with `nameError`.
  std::string refusedText;
  int nameError = 0;
  // The rename fails with this error, when set.
  int renameError = 0;
  int renames = 0;
  int placeholders = 0;
} refusals;

bool Refuses(Call call) { return (refusals.calls & call) != 0; }

int Fail(int error) {
  errno = error;
  return -1;
}

// The path that `path` relative to the open `folder` names.
std::string Spelt(int folder, const char* path) {
  if (folder == AT_FDCWD || path[0] == '/') return path;
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec).string() + "/" + path;
}

int Open(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && Refuses(kTmpfile) && Spelt(folder, path).rfind(refusals.folder, 0) == 0) {
    return Fail(refusals.error);
  }
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const std::string name = fs::path(path).filename().string();
  if (exclusive && name.rfind(".pixharbor-", 0) != 0) {
    if (!refusals.refusedText.empty() && name.find(refusals.refusedText) != std::string::npos) {
      return Fail(refusals.nameError);
    }
    ++refusals.placeholders;
  }
  return ::openat(folder, path, flags, mode);
}
int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return Refuses(kLinkat) ? Fail(refusals.error) : ::linkat(fromFolder, from, toFolder, to, flags);
}
int Link(int fromFolder, const char* from, int toFolder, const char* to) {
  return Refuses(kLink) ? Fail(refusals.error) : ::linkat(fromFolder, from, toFolder, to, 0);
}
int Renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return Refuses(kRenameat2) ? Fail(refusals.error) : ::renameat2(fromFolder, from, toFolder, to, flags);
}
int Rename(int fromFolder, const char* from, int toFolder, const char* to) {
  ++refusals.renames;
  return refusals.renameError != 0 ? Fail(refusals.renameError) : ::renameat(fromFolder, from, toFolder, to);
}
int Unlink(int folder, const char* path) { return ::unlinkat(folder, path, 0); }

const FileCalls kRefusing{&Open, &Linkat, &Link, &Renameat2, &Rename, &Unlink, &::close};

class MissingCallsTest : public testing::Test {
 protected:
  void Use(const Refusals& r, const test::TempDir& dir) {
    refusals = r;
    refusals.folder = dir.Folder();
    ReplaceFileCalls(&kRefusing);
  }
  void TearDown() override { ReplaceFileCalls(nullptr); }
};

std::unique_ptr<TemporaryFile> Holding(const test::TempDir& dir, const std::string& bytes) {
  auto file = TemporaryFile::Create(dir.Folder());
  if (file && !file->Append(bytes)) file.reset();
  return file;
}

std::string CallNames(unsigned calls) {
  std::string names;
  for (auto [call, name] :
       {std::pair{kTmpfile, "O_TMPFILE"}, {kLinkat, "linkat"}, {kLink, "link"}, {kRenameat2, "renameat2"}}) {
    if (calls & call) names += std::string(names.empty() ? "" : "+") + name;
  }
  return names;
}

TEST_F(MissingCallsTest, EveryCommitGivesTheNameWithoutReplacing) {
  const unsigned callSets[] = {
      kTmpfile,
      kLinkat,
      kLink,
      kRenameat2,
      kTmpfile | kRenameat2,                    // NTFS through ntfs-3g
      kTmpfile | kRenameat2 | kLink,            // exFAT through exfat-fuse
      kLinkat | kRenameat2 | kLink,             // unnamed files but no way to name them
      kTmpfile | kLinkat | kLink | kRenameat2,  // all four
  };
  const int errors[] = {EOPNOTSUPP, EISDIR, EPERM, EXDEV, EMLINK, EINVAL, ENOSYS};
  for (unsigned calls : callSets) {
    for (int error : errors) {
      SCOPED_TRACE(CallNames(calls) + " failing with " + strerrorname_np(error));
      Refusals r;
      r.calls = calls;
      r.error = error;
      test::TempDir dir;
      Use(r, dir);
      test::WriteFile(dir.Path() / "taken.png", "older");

      // Twice in the same folder: the second time with what was learnt.
      for (const char* name : {"new.png", "second.png"}) {
        auto file = Holding(dir, std::string("body of ") + name);
        ASSERT_TRUE(file);
        // Without unnamed files in the folder the body is received elsewhere;
        // so too once the folder is known not to name them.
        const bool second = std::string(name) == "second.png";
        EXPECT_EQ(file->InFolder(), (calls & kTmpfile) == 0 && !(second && (calls & kLinkat)));
        EXPECT_FALSE(file->Named());
        EXPECT_EQ(file->CommitAs(dir.Folder() + name), Commit::Done) << name;
      }
      for (const char* name : {"taken.png", "new.png"}) {
        auto file = Holding(dir, "another body");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->CommitAs(dir.Folder() + name), Commit::TargetExists) << name;
      }
      {
        auto dropped = Holding(dir, "never committed");
        ASSERT_TRUE(dropped);
      }
      EXPECT_EQ(test::EntryNames(dir.Path()), (std::set<std::string>{"taken.png", "new.png", "second.png"}));
      EXPECT_EQ(test::ReadFile(dir.Path() / "taken.png"), "older");
      EXPECT_EQ(test::ReadFile(dir.Path() / "new.png"), "body of new.png");
      EXPECT_EQ(test::ReadFile(dir.Path() / "second.png"), "body of second.png");

      // Only when neither renameat2 nor link can name a file is the final
      // name created exclusively: the first time as a placeholder that the
      // file is renamed over, then, known to be the only way, by writing the
      // small body under it at once.
      const bool exclusiveOnly = (calls & kRenameat2) && (calls & kLink);
      EXPECT_EQ(refusals.renames, exclusiveOnly ? 1 : 0);
      EXPECT_EQ(refusals.placeholders, exclusiveOnly ? 4 : 0);
      if (exclusiveOnly) {
        // A large body still goes over a placeholder.
        const std::string large((TemporaryFile::kWrittenInPlaceBytes) + 1, 'L');
        auto file = Holding(dir, large);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->CommitAs(dir.Folder() + "large.png"), Commit::Done);
        EXPECT_EQ(refusals.renames, 2);
        file.reset();
        EXPECT_EQ(test::ReadFile(dir.Path() / "large.png"), large);
        EXPECT_EQ(test::EntryNames(dir.Path()),
                  (std::set<std::string>{"taken.png", "new.png", "second.png", "large.png"}));
      }
    }
  }
}

TEST_F(MissingCallsTest, ANameTheFileSystemRefusesIsToldApart) {
  struct Case {
    const char* label;
    int nameError;
    Commit expected;
  };
  const Case cases[] = {
      {"ENOENT although the folder exists (exfat-fuse)", ENOENT, Commit::RefusedName},
      {"EINVAL (FAT, SMB)", EINVAL, Commit::RefusedName},
      {"EACCES is no refused name", EACCES, Commit::Failed},
      {"ENOSPC is no refused name", ENOSPC, Commit::Failed},
      {"EROFS is no refused name", EROFS, Commit::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Refusals r;
    r.calls = kTmpfile | kLinkat | kLink | kRenameat2;
    r.error = EOPNOTSUPP;
    r.refusedText = ":";
    r.nameError = c.nameError;
    test::TempDir dir;
    Use(r, dir);
    {
      auto file = Holding(dir, "body");
      ASSERT_TRUE(file);
      EXPECT_EQ(file->CommitAs(dir.Folder() + "x:y.png"), c.expected);
      // The same file takes another name afterwards.
      EXPECT_EQ(file->CommitAs(dir.Folder() + "x_y.png"), Commit::Done);
    }
    EXPECT_EQ(test::EntryNames(dir.Path()), std::set<std::string>{"x_y.png"});
  }

  // A missing folder is not a refused name.
  Refusals r;
  r.calls = kTmpfile | kLinkat | kLink | kRenameat2;
  r.error = EOPNOTSUPP;
  test::TempDir dir;
  Use(r, dir);
  auto file = Holding(dir, "body");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->CommitAs(dir.Folder() + "missing/x.png"), Commit::Failed);
}

TEST_F(MissingCallsTest, AFailedRenameTakesThePlaceholderAway) {
  Refusals r;
  r.calls = kTmpfile | kLinkat | kLink | kRenameat2;
  r.error = EPERM;
  r.renameError = EIO;
  test::TempDir dir;
  Use(r, dir);
  {
    auto file = Holding(dir, "body");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->CommitAs(dir.Folder() + "photo.png"), Commit::Failed);
    EXPECT_EQ(refusals.placeholders, 1);
    EXPECT_EQ(refusals.renames, 1);
  }
  EXPECT_TRUE(test::EntryNames(dir.Path()).empty());
}

TEST_F(MissingCallsTest, AFailedWriteUnderTheNameTakesTheFileAway) {
  // Known to lack both renames, the folder gets a small body written under
  // its name; the disk fills up meanwhile (a file size limit stands in).
  Refusals r;
  r.calls = kTmpfile | kLinkat | kLink | kRenameat2;
  r.error = EOPNOTSUPP;
  test::TempDir dir;
  Use(r, dir);
  {
    auto first = Holding(dir, "first");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->CommitAs(dir.Folder() + "first.png"), Commit::Done);
  }
  auto file = Holding(dir, std::string(100000, 'b'));
  ASSERT_TRUE(file);
  ASSERT_FALSE(file->InFolder());
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const rlimit limited{50000, previous.rlim_max};
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  const Commit result = file->CommitAs(dir.Folder() + "photo.png");
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(result, Commit::Failed);
  EXPECT_EQ(refusals.renames, 1) << "the small body was not written under its name";
  file.reset();
  EXPECT_EQ(test::EntryNames(dir.Path()), std::set<std::string>{"first.png"});
}

}  // namespace
}  // namespace pixharbor
