// Finding, making and trusting the state folder.
#include "platform/files/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/home_folder.h"

namespace pixharbor {

namespace {

constexpr const char* kOwnName = "pixharbor";

std::string StateBase() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The base directory specification: a relative path is to be ignored.
  if (state != nullptr && state[0] == '/') return state;
  const std::string home = HomeFolder();
  return (home == "/" ? std::string() : home) + "/.local/state";
}

// Makes each missing folder of the absolute `path`, private to this user
// as the base directory specification asks; folders that exist stay as
// they are.
void MakeFolders(const std::string& path) {
  for (std::size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
    const std::string part = path.substr(0, cut);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (cut == std::string::npos) return;
  }
}

}  // namespace

std::string StateFolderPath() { return StateBase() + "/" + kOwnName; }

FileDescriptor OpenStateFolder(bool make) {
  const std::string base = StateBase();
  if (make) MakeFolders(base);
  // The folders above are the user's own business (a linked ~/.local is
  // common); only the program's own folder must be exactly what it made.
  FileDescriptor above(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (above.Get() < 0) return FileDescriptor();
  if (make) (void)::mkdirat(above.Get(), kOwnName, 0700);
  FileDescriptor own(::openat(above.Get(), kOwnName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (own.Get() < 0 || ::fstat(own.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return FileDescriptor();
  }
  return own;
}

}  // namespace pixharbor
