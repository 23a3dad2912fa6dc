// The user's own folder for what the program must remember across a kill:
// $XDG_STATE_HOME/pixharbor, else ~/.local/state/pixharbor.  Only this
// user can write there, so nothing found in it can have been planted by an
// archive, a copy or another user.
#pragma once

#include <string>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

// The folder's path: $XDG_STATE_HOME when it is an absolute path, else the
// home folder's .local/state, followed by "/pixharbor".
std::string StateFolderPath();

// Opens the state folder for listing and for names relative to it, making
// it (mode 0700, the folders above it as well) when `make` is set and it
// is missing.  None when it is missing, a symbolic link, not a folder, not
// owned by this user, or writable by anyone else.
FileDescriptor OpenStateFolder(bool make);

}  // namespace pixharbor
