/*
 * Opens a path read-only, again after each EINTR, and reads a file's first bytes through that same
 * opening.
 */
#include "platform/files/read_by_path.h"

#include <fcntl.h>

#include "platform/files/retrying_io.h"

namespace pixharbor {

FileDescriptor OpenToRead(const std::string& path) {
  return FileDescriptor(RetryingInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
}

std::string ReadFileStart(const std::string& path, std::size_t most) {
  const FileDescriptor file = OpenToRead(path);
  if (file.Get() < 0) return {};
  std::string bytes(most, '\0');
  // Cuts the unread zero filling: 3 bytes got of 16 leave 3.
  bytes.resize(ReadUpTo(file.Get(), bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace pixharbor
