// Letting a test that runs as root meet folder permissions as a user does.
#pragma once

namespace pixharbor::test {

// Drops, for the calling thread only, the capabilities that let root write
// into folders that do not allow it.  False when they cannot be dropped.
bool DropFilePermissionOverrides();

}  // namespace pixharbor::test
