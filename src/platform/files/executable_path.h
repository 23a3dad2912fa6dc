// Where the running program's executable lies.
#pragma once

#include <string>

namespace pixharbor {

// Full path of the running executable as the operating system reports it
// (/proc/self/exe); empty when it cannot be found.
std::string ExecutablePath();

// Whether the file at `path` may be run by this process (access(2) X_OK).
bool IsExecutableFile(const std::string& path);

}  // namespace pixharbor
