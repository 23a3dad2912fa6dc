// A real exFAT or NTFS file system for a test: an image file, formatted,
// attached to a loop device and mounted through FUSE in a temporary
// folder, as desktops mount USB sticks.  Everything is undone when the
// object goes, also when the test fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_descriptor.h"
#include "temp_dir.h"

namespace pixharbor::test {

enum class ForeignFileSystem {
  kExfat,  // mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse)
  kNtfs,   // mkntfs, ntfs-3g (ntfs-3g)
};

class LoopMount {
 public:
  // An image of `bytes` bytes.  When it cannot be mounted (not root, no
  // /dev/fuse, no free loop device, a tool missing), Mounted() is false and
  // WhyNot() says what is missing.
  // With `uncached`, the kernel keeps no names or attributes of it: every
  // look-up goes to the file system's process, so that a Freeze holds it.
  LoopMount(ForeignFileSystem kind, std::uint64_t bytes, bool uncached = false);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& WhyNot() const { return whyNot_; }
  // The mounted file system's top folder.
  const std::filesystem::path& Path() const { return mountPoint_; }
  // Mounts the file system again, read-only or writable; false on failure.
  bool Remount(bool readOnly);
  // Stops the file system's process (SIGSTOP), as a disk or share that no
  // longer answers: every call that reaches it waits until Thaw.  False
  // when the process is not found.
  bool Freeze();
  void Thaw();

 private:
  bool Mount(bool readOnly);
  void Unmount();

  ForeignFileSystem kind_;
  TempDir work_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  std::string device_;
  bool mounted_ = false;
  bool uncached_ = false;
  pid_t frozen_ = -1;
  std::string whyNot_;
};

// Holds `folder` and every entry in it (a link not followed) open without
// reading them, until the result goes.  Through FUSE a file's number is the
// file system process's handle for it: once the kernel forgets a file that
// nothing uses (as it may whenever memory runs short), the file comes back
// under a new number.  Held, they keep theirs.
std::vector<FileDescriptor> HoldNumbers(const std::filesystem::path& folder);

// Runs `program` with `arguments`, its output discarded; true when it exits
// with 0.  `output`, when given, receives what it wrote to stdout.
bool RunTool(const std::string& program, const std::vector<std::string>& arguments, std::string* output = nullptr);

// The full path of a tool in PATH, /sbin or /usr/sbin; empty when missing.
std::string FindTool(const std::string& name);

}  // namespace pixharbor::test
