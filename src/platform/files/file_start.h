// The first bytes of a file, read by its path.
#pragma once

#include <cstddef>
#include <string>

namespace pixharbor {

// At most `most` first bytes of the file at `path` (fewer when it is
// shorter); empty when it cannot be opened or read.
std::string ReadFileStart(const std::string& path, std::size_t most);

}  // namespace pixharbor
