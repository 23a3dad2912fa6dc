// Memory figures of the calling process from /proc/self.
#include "process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pixharbor::test {

long StatusBytes(const char* key) {
  char text[4096];
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // One read into a fixed buffer, with a byte kept for the final NUL; text past the first 4095
  // bytes is not searched.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const std::size_t keyLength = std::strlen(key);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    // The colon test makes the key match as a whole name. The kernel gives these figures in kB:
    // "VmRSS: 2048 kB" is read as 2048 and returned as 2097152.
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':')
      return std::strtol(line + keyLength + 1, nullptr, 10) * 1024;
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return -1;
}

void ResetPeakMemory() {
  // "5" resets the peak resident size (see proc(5), clear_refs).
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, "5", 1);
  ::close(fd);
}

bool LibraryMapped(std::string_view prefix) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // Entries without a path, such as [heap], have no slash and are skipped.
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace pixharbor::test
