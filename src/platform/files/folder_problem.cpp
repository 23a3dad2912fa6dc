/*
 * Looks up, type-checks and access-checks a folder in turn, stopping at the first failure.
 */
#include "platform/files/folder_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pixharbor {

int FolderProblem(const std::string& folder) {
  // An empty path would make stat fail with ENOENT.
  const std::string path = folder.empty() ? std::string(".") : folder;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  // AT_EACCESS tests the effective IDs, which file creation uses, not the real ones.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace pixharbor
