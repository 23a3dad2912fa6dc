// Folders compared by identity rather than by spelling.
#include "platform/files/same_folder.h"

#include <sys/stat.h>

#include "platform/files/open_folder.h"

namespace pixharbor {

// Both overloads let stat resolve the spelling, following symbolic links, and answer false when a
// lookup fails.
bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  if (!S_ISDIR(first.st_mode) || !S_ISDIR(second.st_mode)) return false;
  // Inode numbers are unique only within one device: without the st_dev test, inode 2 on two disks
  // would match.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameFolder(const OpenFolder& folder, const std::string& b) {
  if (b.empty()) return false;
  struct stat other {};
  // Only `b` is looked up by path; `folder` answers through Identity().
  if (::stat(b.c_str(), &other) != 0 || !S_ISDIR(other.st_mode)) return false;
  return folder.Identity().st_dev == other.st_dev && folder.Identity().st_ino == other.st_ino;
}

}  // namespace pixharbor
