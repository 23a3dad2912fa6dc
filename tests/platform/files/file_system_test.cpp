// File-system operations of the downloads: existence, size, the output
// folder, and the temporary file that takes its name without replacing.
#include "platform/files/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "folder_snapshot.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

// Holds the process-wide file mode mask at a chosen value for one scope, so that the exact
// permission bits checked below do not depend on the mask the tests were started with. umask()
// returns the mask it replaces, which the destructor puts back.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(FileSystemTest, EntryExistsAndFileSize) {
  test::TempDir dir;
  test::WriteFile(dir.Path() / "file", "12345");
  test::WriteFile(dir.Path() / "empty", "");
  fs::create_directory(dir.Path() / "folder");
  fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "dangling");
  fs::create_symlink(dir.Path() / "file", dir.Path() / "link");
  ::mkfifo((dir.Path() / "fifo").c_str(), 0600);

  struct Case {
    const char* name;
    bool exists;
    bool regular;
    std::int64_t size;
  };
  // A size of -2 marks a folder's size as not compared, since it varies between file systems; -1
  // is what FileSize gives when there is nothing to measure. Existence is asked of the entry
  // itself, so the dangling link exists. FileSize follows a link and gives 5 for "link", while
  // IsRegularFile does not follow it and says no.
  const Case cases[] = {
      {"file", true, true, 5},  {"empty", true, true, 0}, {"folder", true, false, -2},   {"dangling", true, false, -1},
      {"link", true, false, 5}, {"fifo", true, false, 0}, {"missing", false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.Path() / c.name).string();
    EXPECT_EQ(EntryExists(path), c.exists);
    EXPECT_EQ(IsRegularFile(path), c.regular);
    if (c.size != -2) {
      EXPECT_EQ(FileSize(path), c.size);
    }
  }
}

TEST(FileSystemTest, MakeDirectoryMakesOneLevelAndIgnoresFailures) {
  // Under 022 a folder asked for with 0777 ends up as 0755, the mode expected below.
  UmaskGuard mask(022);
  test::TempDir dir;
  MakeDirectory(dir.Folder() + "out/");
  ASSERT_TRUE(fs::is_directory(dir.Path() / "out"));
  struct stat info {};
  ASSERT_EQ(::stat((dir.Path() / "out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);

  test::WriteFile(dir.Path() / "out" / "kept", "x");
  MakeDirectory(dir.Folder() + "out/");  // exists already
  EXPECT_TRUE(fs::exists(dir.Path() / "out" / "kept"));

  // The parent is not made on the way, and the empty name leaves nothing either: the listing at
  // the end still holds "out" alone.
  MakeDirectory(dir.Folder() + "missing/child/");
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
  MakeDirectory("");
  EXPECT_EQ(test::EntryNames(dir.Path()), std::set<std::string>{"out"});
}

TEST(FileSystemTest, SameContentsComparesBytesOfRegularFilesOnly) {
  test::TempDir dir;
  test::WriteFile(dir.Path() / "same", "picture bytes");
  // As long as the body, 13 bytes, and different only in the last one, so comparing sizes is not
  // enough. "longer" begins with the whole body, so comparing only the body's length is not enough
  // either.
  test::WriteFile(dir.Path() / "other", "picture bytez");
  test::WriteFile(dir.Path() / "longer", "picture bytes!");
  test::WriteFile(dir.Path() / "empty", "");
  fs::create_symlink(dir.Path() / "same", dir.Path() / "link");
  ::mkfifo((dir.Path() / "fifo").c_str(), 0600);

  auto body = TemporaryFile::Create(dir.Folder());
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->Append("picture "));
  ASSERT_TRUE(body->Append("bytes"));
  struct Case {
    const char* name;
    bool same;
  };
  // The link leads to equal bytes and still counts as different. The fifo has no writer, so a
  // plain blocking open for reading would hang the test here.
  const Case cases[] = {{"same", true},  {"other", false}, {"longer", false}, {"empty", false},
                        {"link", false}, {"fifo", false},  {"missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One descriptor serves every case, so the answer must not depend on where the appends or an
    // earlier comparison left its offset.
    EXPECT_EQ(SameContents((dir.Path() / c.name).string(), body->Descriptor()), c.same);
  }

  auto empty = TemporaryFile::Create(dir.Folder());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(SameContents((dir.Path() / "empty").string(), empty->Descriptor()));
}

// Runs each test with both kinds of temporary file: true asks for one with a name in the folder,
// false takes whatever Create chooses.
class TemporaryFileTest : public testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TemporaryFile> Make(const std::string& folder) {
    return GetParam() ? TemporaryFile::CreateNamed(folder) : TemporaryFile::Create(folder);
  }
};

TEST_P(TemporaryFileTest, CommitGivesTheNameAndAnUncommittedFileLeavesNothing) {
  // A file created with 0666 under 027 gets 0640. The committed picture must have these ordinary
  // permissions, not the 0600 usual for private temporary files.
  UmaskGuard mask(027);
  test::TempDir dir;
  {
    auto file = Make(dir.Folder());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Named(), GetParam());
    ASSERT_TRUE(file->Append("abc"));
    ASSERT_TRUE(file->Append(std::string(100000, 'x')));
    EXPECT_EQ(file->Size(), 100003u);
    // The appended bytes, 3 + 100000, must be readable through a path before the file has its
    // final name.
    EXPECT_EQ(test::ReadFile(file->ReadPath()).size(), 100003u);
    EXPECT_EQ(file->CommitAs(dir.Folder() + "saved.png"), TemporaryFile::CommitResult::Done);
  }
  // Checked after the object is gone: its destructor must leave the committed file alone, and no
  // temporary name may remain beside it.
  EXPECT_EQ(test::EntryNames(dir.Path()), std::set<std::string>{"saved.png"});
  EXPECT_EQ(test::ReadFile(dir.Path() / "saved.png"), "abc" + std::string(100000, 'x'));
  struct stat info {};
  ASSERT_EQ(::stat((dir.Path() / "saved.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  {
    auto dropped = Make(dir.Folder());
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Append("never kept"));
  }
  EXPECT_EQ(test::EntryNames(dir.Path()), std::set<std::string>{"saved.png"});
}

TEST_P(TemporaryFileTest, CommitNeverReplacesAnEntry) {
  test::TempDir dir;
  test::TempDir outside;
  test::WriteFile(dir.Path() / "file.png", "older picture");
  // The target does not exist, so a commit that followed the link would create victim.png in the
  // other folder, which must stay empty.
  fs::create_symlink(outside.Path() / "victim.png", dir.Path() / "dangling.png");
  fs::create_symlink(dir.Path() / "file.png", dir.Path() / "link.png");
  fs::create_directory(dir.Path() / "folder.png");

  for (const char* name : {"file.png", "dangling.png", "link.png", "folder.png"}) {
    SCOPED_TRACE(name);
    auto file = Make(dir.Folder());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Append("new body"));
    EXPECT_EQ(file->CommitAs(dir.Folder() + name), TemporaryFile::CommitResult::TargetExists);
  }
  EXPECT_EQ(test::EntryNames(dir.Path()),
            (std::set<std::string>{"file.png", "dangling.png", "link.png", "folder.png"}));
  EXPECT_EQ(test::ReadFile(dir.Path() / "file.png"), "older picture");
  EXPECT_TRUE(test::EntryNames(outside.Path()).empty());
  EXPECT_TRUE(fs::is_empty(dir.Path() / "folder.png"));
}

TEST_P(TemporaryFileTest, CannotBeMadeInAMissingFolder) {
  test::TempDir dir;
  EXPECT_FALSE(Make(dir.Folder() + "missing/"));
  auto file = Make(dir.Folder());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->CommitAs(dir.Folder() + "missing/x.png"), TemporaryFile::CommitResult::Failed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TemporaryFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Named" : "Any"; });

TEST(FileSystemTest, TheDefaultTemporaryFileHasNoNameOnThisFileSystem) {
  // Local file systems (ext4, tmpfs, xfs, btrfs) all take unnamed files; a
  // killed program then leaves nothing behind.
  test::TempDir dir;
  auto file = TemporaryFile::Create(dir.Folder());
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->Named());
  // Listed while the file is still open, so the folder is empty because there is no name, not
  // because of a cleanup.
  EXPECT_TRUE(test::EntryNames(dir.Path()).empty());
}

}  // namespace
}  // namespace pixharbor
