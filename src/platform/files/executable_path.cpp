// The running executable's path, from the kernel.
#include "platform/files/executable_path.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace pixharbor {

std::string ExecutablePath() {
  // readlink does not say whether the buffer was large enough, so grow it
  // until the answer fits with room to spare.
  for (std::size_t size = PATH_MAX;; size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    if (size > (1u << 20)) return {};
  }
}

bool IsExecutableFile(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

}  // namespace pixharbor
