// A tmpfs mounted over a folder for as long as the object lives: a small
// file system of known size, for a test that fills a disk.  Mounting needs
// root; without it Mounted() is false and WhyNot() says so.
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
  // Mounts it again read-only; false on failure.
  bool MakeReadOnly();

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace pixharbor::test
