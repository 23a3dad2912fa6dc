// What keeps a folder from taking new files, as the system tells it.
#pragma once

#include <string>

namespace pixharbor {

// The errno that stands in the way of making a file in `folder` (the
// empty text is the current folder): that of looking it up (ENOENT, ...),
// ENOTDIR when it is something else than a folder, that of the access
// check for writing and searching it (EACCES, EROFS, ...); 0 when none of
// these fails.
int FolderProblem(const std::string& folder);

}  // namespace pixharbor
