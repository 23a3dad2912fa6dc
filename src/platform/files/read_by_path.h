// A file read by its path, for the rooms that are handed a path: opened for
// reading, or its first bytes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

// The file at `path` opened for reading (closed on exec); holds -1, with
// errno set, when it cannot be opened.
FileDescriptor OpenToRead(const std::string& path);

// At most `most` first bytes of the file at `path` (fewer when it is
// shorter); empty when it cannot be opened or read.
std::string ReadFileStart(const std::string& path, std::size_t most);

}  // namespace pixharbor
