// The single download on real exFAT and NTFS file systems mounted through
// FUSE, as USB sticks, SD cards and Windows disks are: neither has
// O_TMPFILE or RENAME_NOREPLACE, exFAT has no hard links and refuses some
// characters in names and folds case.  Each case checks the folder exactly
// and that no temporary file is left.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "download_case_test.h"
#include "loop_mount.h"
#include "test_pictures.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;

constexpr std::uint64_t kImageBytes = 64ull << 20;

class ForeignFileSystemTest : public DownloadCaseTest {
 protected:
  // Mounts a new file system of `bytes` and makes it the root of the cases;
  // false (the test skipped) when that cannot be done here.
  bool MountNew(ForeignFileSystem kind, std::uint64_t bytes) {
    mount_ = std::make_unique<LoopMount>(kind, bytes);
    if (!mount_->Mounted()) return false;
    root_ = mount_->Path();
    return true;
  }

  // The naming table without what the file system cannot hold or what needs
  // more room than the image has: planted links (exFAT has none) and a body
  // of over 512 MiB that is written before it is abandoned.
  void RunNamingTable() {
    int index = 0;
    for (const Case& c : NamingCases()) {
      if (PlantsLinks(c) || c.serve == Serve::LargeChunked) continue;
      SCOPED_TRACE(c.label);
      Check(c, index++);
    }
    EXPECT_GT(index, 20);
  }

  std::unique_ptr<LoopMount> mount_;
};

#define MOUNT_OR_SKIP(kind, bytes) \
  if (!MountNew(kind, bytes)) GTEST_SKIP() << mount_->WhyNot()

TEST_F(ForeignFileSystemTest, ExfatNamingTable) {
  MOUNT_OR_SKIP(ForeignFileSystem::kExfat, kImageBytes);
  RunNamingTable();
}

TEST_F(ForeignFileSystemTest, NtfsNamingTable) {
  MOUNT_OR_SKIP(ForeignFileSystem::kNtfs, kImageBytes);
  RunNamingTable();
}

TEST_F(ForeignFileSystemTest, ExfatRefusedCharactersAndFoldedCase) {
  MOUNT_OR_SKIP(ForeignFileSystem::kExfat, kImageBytes);
  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  const std::string png = EncodedPicture("png", 40, 30);
  const Case cases[] = {
      {"colon", "a/x:y.jpg", jpeg, {}, HandBack::Path, "x_y.jpg", true, true},
      {"bar", "a/a|b.png", png, {}, HandBack::Path, "a_b.png", true, true},
      {"star, portable name taken", "a/q*.jpg", jpeg, Before().File("q_.jpg", "other bytes"), HandBack::Path,
       "0001q_.jpg", true, true},
      {"portable name holds the body", "a/x:y.jpg", jpeg, Before().File("x_y.jpg", jpeg), HandBack::Path, "x_y.jpg",
       true, false},
      {"several refused characters", "a/<a*b>\"c\".jpg", jpeg, {}, HandBack::Path, "_a_b__c_.jpg", true, true},
      {"refused name, all numbers taken: retry save", "a/x:y.jpg", jpeg, Before().AllNumbersTaken("x_y.jpg"),
       HandBack::Path, "x_y.jpg.jpg", true, true},
      {"characters exFAT takes stay", "a/a,b;c=d+e[f].jpg", jpeg, {}, HandBack::Path, "a,b;c=d+e[f].jpg", true, true},
      {"trailing blank exFAT takes stays", "a/end .jpg", jpeg, {}, HandBack::Path, "end .jpg", true, true},
      {"case folds onto another picture", "a/cat.jpg", jpeg, Before().File("Cat.jpg", png), HandBack::Path,
       "0001cat.jpg", true, true},
      {"case folds onto the same picture", "a/cat.jpg", jpeg, Before().File("Cat.jpg", jpeg), HandBack::Path, "cat.jpg",
       true, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c, index++);
  }
}

TEST_F(ForeignFileSystemTest, ExfatFullDisk) {
  // A 1 MiB image: the larger picture cannot fit, the smaller one can.
  MOUNT_OR_SKIP(ForeignFileSystem::kExfat, 1u << 20);
  const std::string large = StoredPng(1024, 1536, 5);
  ASSERT_GT(large.size(), 1u << 20);
  const std::string small = EncodedPicture("png", 64, 48, 3);
  const Case cases[] = {
      {"picture larger than the disk", "a/large.png", large, Before().File("large.png", "an older file"),
       HandBack::Unchanged, "", false, false},
      {"picture that still fits", "a/photo.png", small, Before().File("photo.jpg", "an older file"), HandBack::Path,
       "photo.png", true, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c, index++);
  }
}

TEST_F(ForeignFileSystemTest, ExfatWhenTheTemporaryFolderIsFull) {
  // The body is received in the temporary folder while it arrives; when
  // that fills up, the body moves on into the output folder.
  MOUNT_OR_SKIP(ForeignFileSystem::kExfat, kImageBytes);
  TempDir small;
  if (::mount("tmpfs", small.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "this system refuses to mount a tmpfs";
  }
  const char* previous = std::getenv("TMPDIR");
  const std::string previousValue = previous ? previous : "";
  ::setenv("TMPDIR", small.Path().c_str(), 1);
  const std::string large = StoredPng(1024, 1536, 5);
  const Case c{
      "picture larger than the temporary folder", "a/large.png", large, {}, HandBack::Path, "large.png", true, true};
  Check(c, 0);
  if (previous) {
    ::setenv("TMPDIR", previousValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(fs::is_empty(small.Path())) << "the temporary folder kept a file";
  ::umount(small.Path().c_str());
}

TEST_F(ForeignFileSystemTest, ExfatReadOnlyRemount) {
  MOUNT_OR_SKIP(ForeignFileSystem::kExfat, kImageBytes);
  const std::vector<Case> cases = ReadOnlyFolderCases();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Check(c, index++, false, [&](const fs::path&) { ASSERT_TRUE(mount_->Remount(true)); });
    ASSERT_TRUE(mount_->Remount(false));
  }
}

}  // namespace
}  // namespace pixharbor::test
