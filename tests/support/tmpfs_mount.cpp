// TmpfsMount over mount(2).
#include "tmpfs_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pixharbor::test {

TmpfsMount::TmpfsMount(const std::filesystem::path& at, const char* options) : at_(at) {
  std::filesystem::create_directories(at_);
  mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
  if (!mounted_)
    whyNot_ = ::geteuid() != 0 ? std::string("mounting a tmpfs needs root")
                               : "mount -t tmpfs failed: " + std::string(std::strerror(errno));
}

TmpfsMount::~TmpfsMount() {
  if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

bool TmpfsMount::MakeReadOnly() { return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

}  // namespace pixharbor::test
