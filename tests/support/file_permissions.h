// Letting a test that runs as root meet folder permissions as a user does.
#pragma once

#include <functional>

namespace pixharbor::test {

// Drops, for the calling thread only, the capabilities that let root write
// into folders that do not allow it.  False when they cannot be dropped.
bool DropFilePermissionOverrides();

// Runs `run` on a thread of its own that has given up those capabilities,
// and waits for it: root meets folder permissions there as a user does.
// False, with `run` not called, when they cannot be given up.
bool RunWithoutPermissionOverrides(const std::function<void()>& run);

}  // namespace pixharbor::test
