// A tmpfs mounted over a folder for as long as the object lives: a small
// file system of known size, for tests of full and read-only disks.
// Mounting needs root; without it Mounted() is false and WhyNot() says so.
#pragma once

#include <filesystem>
#include <string>

namespace pixharbor::test {

class TmpfsMount {
 public:
  // Makes the folder `at` (and those above it) and mounts a tmpfs with the
  // mount `options` ("size=1m,mode=0755") over it.
  TmpfsMount(const std::filesystem::path& at, const char* options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return whyNot_; }
  const std::filesystem::path& Path() const { return at_; }
  // Mounts it again read-only; false on failure.
  bool MakeReadOnly();
  // Writes a file of the given name until the disk takes no further byte;
  // true when it ended for a full disk (ENOSPC).
  bool FillUp(const std::string& name = "filler") const;

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace pixharbor::test
