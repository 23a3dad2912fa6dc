// A tmpfs mounted over a folder for as long as the object lives (needs
// root), for tests of full and read-only disks; and a disk filled up.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace pixharbor::test {

class TmpfsMount {
 public:
  // `options` as mount(8) takes them ("size=1m,mode=0755").
  TmpfsMount(const std::filesystem::path& at, const char* options) : at_(at) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~TmpfsMount() {
    if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::filesystem::path& Path() const { return at_; }
  bool MakeReadOnly() { return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

  // Writes a file of the given name until the disk takes no further byte;
  // true when it ended for a full disk (ENOSPC).
  bool FillUp(const std::string& name = "filler") const {
    const int fd = ::open((at_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    int error = 0;
    for (;;) {
      const ssize_t wrote = ::write(fd, block.data(), block.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        error = wrote < 0 ? errno : ENOSPC;
        break;
      }
    }
    ::close(fd);
    return error == ENOSPC;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace pixharbor::test
