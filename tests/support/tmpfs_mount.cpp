// TmpfsMount over mount(2).
#include "tmpfs_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pixharbor::test {

// The folder must exist before the mount, and it stays behind when the object goes. A failed mount
// throws nothing: `mounted_` stays false and `whyNot_` carries the reason.
TmpfsMount::TmpfsMount(const std::filesystem::path& at, const char* options) : at_(at) {
  std::filesystem::create_directories(at_);
  mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
  if (!mounted_)
    whyNot_ = ::geteuid() != 0 ? std::string("mounting a tmpfs needs root")
                               : "mount -t tmpfs failed: " + std::string(std::strerror(errno));
}

TmpfsMount::~TmpfsMount() {
  // A plain umount fails while something still has a file open there; the lazy detach then takes
  // the mount out of the tree at once.
  if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

bool TmpfsMount::MakeReadOnly() { return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

bool TmpfsMount::FillUp(const std::string& name) const {
  const int fd = ::open((at_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  int error = 0;
  for (;;) {
    const ssize_t wrote = ::write(fd, block.data(), block.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A short write is progress, so the loop ends only once nothing more fits: with "size=1m" that
    // is after at most 256 blocks of 4096 bytes. The file is left in place, which keeps the disk
    // full.
    if (wrote <= 0) {
      error = wrote < 0 ? errno : ENOSPC;
      break;
    }
  }
  ::close(fd);
  return error == ENOSPC;
}

}  // namespace pixharbor::test
