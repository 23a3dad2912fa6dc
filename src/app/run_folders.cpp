#include "app/run_folders.h"

#include <cerrno>

#include "failures/failure_reason.h"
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

std::string EmptyFolderRefusal() {
  FailureReason reason;
  reason.kind = FailureKind::NoFolder;
  return ReasonText(reason);
}

std::string OwnFolderRefusal(const std::string& folder) {
  FailureReason reason;
  reason.kind = FailureKind::OwnFolder;
  reason.folder = folder;
  return ReasonText(reason);
}

std::string FolderRefusal(const std::string& folder, int makeError, int openError) {
  FailureReason reason;
  const bool notMade = makeError != 0 && makeError != EEXIST;
  reason.kind = notMade ? FailureKind::CannotMakeFolder : FailureKind::CannotOpenFolder;
  reason.error = notMade ? makeError : openError;
  reason.folder = folder;
  return ReasonText(reason);
}

std::string OutputFolderOf(std::string_view fieldText, std::string_view home) {
  return WithFinalSlash(ExpandHome(fieldText, home));
}

std::string OutputFolderOf(std::string_view fieldText) { return WithFinalSlash(ExpandHome(fieldText)); }

}  // namespace pixharbor
