// A network share whose server has stopped answering, for a test: a FUSE
// file system (stalled_share.py, through python3-fuse) whose top folder is
// there but whose listing and every look at a name in it wait until the
// object goes.  Needs root and /dev/fuse.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace pixharbor::test {

class StalledShare {
 public:
  StalledShare();
  // Lets every held call answer, then unmounts.
  ~StalledShare();
  StalledShare(const StalledShare&) = delete;
  StalledShare& operator=(const StalledShare&) = delete;

  bool Mounted() const { return mounted_; }
  // What is missing when it could not be mounted.
  const std::string& WhyNot() const { return whyNot_; }
  // The share's top folder.
  const std::filesystem::path& Path() const { return mountPoint_; }
  // Waits until some call into the share is being held; false on time-out.
  bool WaitUntilHeld(std::chrono::milliseconds timeout) const;
  // Whether the calls are still held.
  bool Holding() const;

 private:
  TempDir work_;
  std::filesystem::path mountPoint_;
  std::filesystem::path control_;
  pid_t server_ = -1;
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace pixharbor::test
