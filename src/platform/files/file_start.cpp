/*
 * Reads the head of a file through a descriptor that closes itself on every return.
 */
#include "platform/files/file_start.h"

#include <fcntl.h>

#include "platform/files/file_descriptor.h"
#include "platform/files/retrying_io.h"

namespace pixharbor {

std::string ReadFileStart(const std::string& path, std::size_t most) {
  const FileDescriptor file(RetryingInterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (file.Get() < 0) return {};
  // Allocates all of `most` up front, however short the file is; the resize then cuts the unfilled
  // zeros.
  std::string bytes(most, '\0');
  bytes.resize(ReadUpTo(file.Get(), bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace pixharbor
