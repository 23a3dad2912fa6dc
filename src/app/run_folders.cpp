#include "app/run_folders.h"

#include <cerrno>

#include "platform/files/executable_path.h"
#include "platform/files/home_folder.h"
#include "platform/files/path_folder.h"

namespace pixharbor {

namespace {

std::string WithFinalSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string OwnFolderOf(std::string_view executablePath) {
  // FolderOf answers "." for a bare name, but a bare name is no folder the
  // program was found in.
  if (executablePath.find('/') == std::string_view::npos) return {};
  // FolderOf drops the last "/" except where it is the root's own: the
  // folder is the path up to and including its last "/".
  std::string folder = FolderOf(executablePath);
  if (folder != "/") folder += '/';
  return folder;
}

std::string OwnFolder() { return OwnFolderOf(ExecutablePath()); }

std::string StartFolderText(const char* pictures, std::string_view home) {
  return WithFinalSlash(std::string(pictures != nullptr && *pictures != '\0' ? std::string_view(pictures) : home));
}

std::string EmptyFolderRefusal() { return "no output folder: type the folder to save into"; }

std::string OwnFolderRefusal(const std::string& folder) {
  return "not saving into the program's own folder " + folder;
}

std::string FolderRefusal(const std::string& folder, int makeError, int openError) {
  // The parent is the folder's text up to its last element.
  const std::string parent = WithFinalSlash(FolderOf(std::string_view(folder).substr(0, folder.size() - 1)));
  if (makeError != 0 && makeError != EEXIST) {
    const std::string cannot = "cannot make the folder " + folder + ": ";
    switch (makeError) {
      case ENOENT:
        return cannot + "the folder " + parent + " does not exist";
      case ENOTDIR:
        return cannot + "a part of " + parent + " is not a folder";
      case EROFS:
        return cannot + "the disk is read-only";
      case EACCES:
      case EPERM:
        return cannot + "no permission to make folders in " + parent;
      case ENOSPC:
      case EDQUOT:
        return cannot + "the disk is full";
      case ENAMETOOLONG:
        return cannot + "the name is too long";
      default:
        return cannot + "error " + std::to_string(makeError);
    }
  }
  const std::string cannot = "cannot open the folder " + folder + ": ";
  switch (openError) {
    case ENOTDIR:
      return cannot + "it is not a folder";
    case ENOENT:
      return cannot + "it does not exist";
    case EACCES:
    case EPERM:
      return cannot + "no permission";
    case ELOOP:
      return cannot + "too many links";
    default:
      return cannot + "error " + std::to_string(openError);
  }
}

std::string OutputFolderOf(std::string_view fieldText, std::string_view home) {
  return WithFinalSlash(ExpandHome(fieldText, home));
}

std::string OutputFolderOf(std::string_view fieldText) { return WithFinalSlash(ExpandHome(fieldText)); }

}  // namespace pixharbor
