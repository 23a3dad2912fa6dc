// Where the running program's executable lies.
#pragma once

#include <string>

namespace pixharbor {

// Full path of the running executable as the operating system reports it
// (/proc/self/exe); empty when it cannot be found.
std::string ExecutablePath();

}  // namespace pixharbor
