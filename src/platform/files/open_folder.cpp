// The opened output folder and the marks of our own files in it.
#include "platform/files/open_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace pixharbor {

// Opens a folder once by descriptor and keeps a ledger of the files created in it. The ledger is
// made at the first mark, so a run that marks nothing leaves none. A file passes through
// MarkCreating before its creation, MarkMade once open and Forget at its end; CreateReceiveFile
// does the first two itself.
std::shared_ptr<OpenFolder> OpenFolder::Open(const std::string& path) {
  std::string prefix = path;
  // "out" becomes "out/", ready for a name to be appended; an empty path stays empty.
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  FileDescriptor fd(::open(prefix.empty() ? "." : prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return nullptr;
  struct stat identity {};
  if (::fstat(fd.Get(), &identity) != 0) return nullptr;
  return std::shared_ptr<OpenFolder>(new OpenFolder(std::move(fd), std::move(prefix), identity));
}

OpenFolder::OpenFolder(FileDescriptor fd, std::string prefix, const struct stat& identity)
    : fd_(std::move(fd)), prefix_(std::move(prefix)), identity_(identity) {}

OpenFolder::~OpenFolder() = default;

int OpenFolder::MarkCreating(OwnFileKind kind, const std::string& name, std::uint64_t bodyBytes) {
  std::lock_guard lock(ledgerMutex_);
  // One refusal is final: later files go unrecorded, without another try.
  if (!ledger_ && !ledgerRefused_) {
    ledger_ = OwnFileLedger::Create(fd_.Get(), identity_);
    ledgerRefused_ = !ledger_;
  }
  return ledger_ ? ledger_->Intend(kind, name, bodyBytes) : OwnFileLedger::kNoMark;
}

void OpenFolder::MarkMade(int mark, int fd) {
  std::lock_guard lock(ledgerMutex_);
  if (ledger_ && mark != OwnFileLedger::kNoMark) ledger_->Made(mark, fd);
}

void OpenFolder::Forget(int mark) {
  std::lock_guard lock(ledgerMutex_);
  if (ledger_ && mark != OwnFileLedger::kNoMark) ledger_->Forget(mark);
}

FileDescriptor OpenFolder::CreateReceiveFile(std::string* name, int* mark) {
  *mark = OwnFileLedger::kNoMark;
  // At the first try the mark is kNoMark and Forget does nothing; after a clash it frees the
  // previous name's slot.
  FileDescriptor fd = CreateOwnFile(fd_.Get(), kReceiveSuffix, name, [&](const std::string& candidate) {
    // Each name is marked before it is tried; a name taken already is not
    // ours, and its mark goes.
    Forget(*mark);
    *mark = MarkCreating(OwnFileKind::kReceive, candidate, 0);
  });
  // Forget may write to the ledger and change errno, so the creation's error is saved first.
  const int error = errno;
  if (fd.Get() < 0) {
    Forget(*mark);
    *mark = OwnFileLedger::kNoMark;
    errno = error;
  } else {
    MarkMade(*mark, fd.Get());
  }
  return fd;
}

std::string TemporaryFolder() {
  std::error_code error;
  // With the error code a $TMPDIR that is no folder gives "/tmp" instead of throwing.
  std::string folder = std::filesystem::temp_directory_path(error).string();
  return error || folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace pixharbor
