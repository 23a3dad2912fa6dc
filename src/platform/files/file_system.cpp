// File-system operations of the downloads, over POSIX calls; the temporary
// file and the ways of giving it its name.
#include "platform/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file_calls.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/open_folder.h"
#include "platform/files/path_folder.h"
#include "platform/files/portable_name.h"
#include "platform/files/retrying_io.h"

namespace pixharbor {

namespace {

std::string FolderPrefix(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

std::string_view LastElement(const std::string& path) {
  const auto cut = path.rfind('/');
  return cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
}

bool IsFolder(int folder, const std::string& path) {
  struct stat info {};
  return ::fstatat(folder, path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// Where a body is received when the output folder takes no unnamed file.
std::string StagingFolder() { return TemporaryFolder(); }

// Makes a hidden, locked file with a name of its own in `folder`,
// recorded in the folder's ledger; its descriptor, or none.
FileDescriptor CreateHidden(OpenFolder& folder, std::string* name, int* mark) {
  return folder.CreateReceiveFile(name, mark);
}

// What a failed exclusive creation of the final name `name` (relative to
// `folder`) means.
TemporaryFile::CommitResult ExclusiveCreationFailure(int error, int folder, const std::string& name) {
  if (error == EEXIST) return TemporaryFile::CommitResult::TargetExists;
  // exfat-fuse answers a refused character with ENOENT although the folder
  // is there; FAT and SMB answer EINVAL.
  if (error == EINVAL || (error == ENOENT && IsFolder(folder, FolderOf(name)))) {
    return TemporaryFile::CommitResult::RefusedName;
  }
  return TemporaryFile::CommitResult::Failed;
}

// Removes the file `name` in `folder` that this program created
// exclusively, unless another entry has taken its place meanwhile (`own`:
// what it was, when known).
void RemoveIfOwn(int folder, const std::string& name, const struct stat* own) {
  struct stat now {};
  if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (own == nullptr || (now.st_dev == own->st_dev && now.st_ino == own->st_ino)) {
    CurrentFileCalls().unlink(folder, name.c_str());
  }
}

// A final name taken by an exclusive creation, as an empty file of our own:
// its descriptor (-1 when the creation failed, with `errno` kept), which
// the caller closes through the file calls, and what the file is, so that
// it is removed only while it is still ours.
struct ReservedName {
  int fd = -1;
  struct stat own {};
  bool known = false;
  int mark = OwnFileLedger::kNoMark;  // in the folder's ledger
};

// Records `target` in the folder's ledger as a file of `kind` about to be
// made, then creates it; a name that was taken is no file of ours, and its
// record goes.
ReservedName ReserveName(OpenFolder& folder, const std::string& target, std::uint64_t size, OwnFileKind kind) {
  ReservedName reserved;
  reserved.mark = folder.MarkCreating(kind, target, size);
  reserved.fd = CurrentFileCalls().open(folder.Descriptor(), target.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (reserved.fd >= 0) {
    reserved.known = ::fstat(reserved.fd, &reserved.own) == 0;
    folder.MarkMade(reserved.mark, reserved.fd);
  } else {
    const int error = errno;
    folder.Forget(reserved.mark);
    errno = error;
  }
  return reserved;
}

// ------------------------------------- which naming methods a folder lacks

// The methods of giving a received body its final name, best first, as
// bits of a set.  The last, over a placeholder, is never ruled out and has
// no bit.
enum NamingMethod : unsigned {
  kUnnamedInFolder = 1,         // O_TMPFILE in the folder, then linkat
  kRenameWithoutReplacing = 2,  // renameat2(RENAME_NOREPLACE)
  kLinkThenUnlink = 4,          // link, then unlink of the temporary name
};

// The errors with which file systems say that they lack a call or a use of
// it: EOPNOTSUPP (no O_TMPFILE, no link on many FUSE file systems), EISDIR
// (O_TMPFILE on old kernels), EPERM (no hard links: FAT, exFAT), EXDEV,
// EMLINK, EINVAL (no RENAME_NOREPLACE: FUSE, SMB, NFS), ENOSYS.
bool MeansUnsupported(int error) {
  switch (error) {
    case EOPNOTSUPP:
    case EISDIR:
    case EPERM:
    case EXDEV:
    case EMLINK:
    case EINVAL:
    case ENOSYS:
      return true;
    default:
      return false;
  }
}

// Whether a method that failed with `error` leaves the next one worth
// trying.  ENOENT too: some file systems answer a name they refuse with it,
// and the last method tells that apart from a missing folder.
bool NextMethodWorthTrying(int error) { return MeansUnsupported(error) || error == ENOENT; }

// The naming methods each folder has been seen to lack, kept per folder as
// it is spelt for a minute (about a run: the folder may be another file
// system later) and forgotten when the file layer's calls are replaced.
// Spellings, not identities: asking the file system for a folder's
// identity costs a round trip per file on FUSE.
class LackedMethods {
 public:
  bool Includes(const std::string& folder, NamingMethod method) {
    std::lock_guard lock(mutex_);
    ForgetIfCallsReplaced();
    const auto found = byFolder_.find(folder);
    if (found == byFolder_.end()) return false;
    if (Clock::now() - found->second.since > kRemembered) {
      byFolder_.erase(found);
      return false;
    }
    return (found->second.methods & method) != 0;
  }
  void Add(const std::string& folder, NamingMethod method) {
    std::lock_guard lock(mutex_);
    ForgetIfCallsReplaced();
    Lacking& lacking = byFolder_[folder];
    if (lacking.methods == 0) lacking.since = Clock::now();
    lacking.methods |= method;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRemembered{60};
  // What one folder lacks, since the first of it was seen.
  struct Lacking {
    unsigned methods = 0;  // NamingMethod bits
    Clock::time_point since;
  };

  void ForgetIfCallsReplaced() {
    const unsigned generation = FileCallsGeneration();
    if (generation != callsGeneration_) byFolder_.clear();
    callsGeneration_ = generation;
  }

  std::mutex mutex_;
  unsigned callsGeneration_ = 0;
  std::map<std::string, Lacking> byFolder_;
};

LackedMethods& LackedByFolders() {
  static LackedMethods lacked;
  return lacked;
}

// One method of giving a received body its final name without replacing
// an entry: each answers a name that is taken with EEXIST.
struct NamingStep {
  NamingMethod method;
  // Whether it names the file unnamed in the folder (through its /proc
  // path); the others give the hidden named file its final name.
  bool fromUnnamedFile;
  // The call: 0 when the name was given, -1 with errno set otherwise.
  int (*give)(const FileCalls& calls, int fromFolder, const std::string& from, int toFolder, const std::string& to);
};

constexpr NamingStep kNamingSteps[] = {
    {kUnnamedInFolder, true,
     [](const FileCalls& calls, int fromFolder, const std::string& from, int toFolder, const std::string& to) {
       return calls.linkat(fromFolder, from.c_str(), toFolder, to.c_str(), AT_SYMLINK_FOLLOW);
     }},
    {kRenameWithoutReplacing, false,
     [](const FileCalls& calls, int fromFolder, const std::string& from, int toFolder, const std::string& to) {
       return calls.renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE);
     }},
    // A hard link is just as exclusive; the temporary name goes afterwards.
    {kLinkThenUnlink, false,
     [](const FileCalls& calls, int fromFolder, const std::string& from, int toFolder, const std::string& to) {
       if (calls.link(fromFolder, from.c_str(), toFolder, to.c_str()) != 0) return -1;
       calls.unlink(fromFolder, from.c_str());
       return 0;
     }},
};

// Whether `folder` is known to lack `method`, which is then not tried.
bool KnownToLack(const std::string& folder, NamingMethod method) { return LackedByFolders().Includes(folder, method); }

// Notes that `folder` lacks `method` when `error` says that the call is
// missing.  EINVAL may also be a refused name; it counts only for a name
// that every file system takes.
void RememberIfLacking(const std::string& folder, NamingMethod method, int error, std::string_view name) {
  if (!MeansUnsupported(error)) return;
  if (error == EINVAL && HasCharactersSomeRefuse(name)) return;
  LackedByFolders().Add(folder, method);
}

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool EntryExists(const OpenFolder& folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder.Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

void MakeDirectory(const std::string& path) {
  // The outcome is of no interest: a folder that exists already, a missing
  // parent or a refusal all show later, when a file is saved there.
  (void)::mkdir(path.c_str(), 0777);
}

namespace {

bool SameContentsAs(int other, int fd) {
  struct stat otherInfo {};
  struct stat ownInfo {};
  if (::fstat(other, &otherInfo) != 0 || !S_ISREG(otherInfo.st_mode)) return false;
  if (::fstat(fd, &ownInfo) != 0 || otherInfo.st_size != ownInfo.st_size) return false;

  constexpr std::size_t kChunk = 256 * 1024;
  std::vector<char> own(kChunk);
  std::vector<char> theirs(kChunk);
  for (off_t offset = 0; offset < ownInfo.st_size;) {
    const auto piece = static_cast<std::size_t>(std::min<off_t>(kChunk, ownInfo.st_size - offset));
    if (!ReadFullyAt(fd, own.data(), piece, offset) || !ReadFullyAt(other, theirs.data(), piece, offset)) {
      return false;
    }
    if (std::char_traits<char>::compare(own.data(), theirs.data(), piece) != 0) return false;
    offset += static_cast<off_t>(piece);
  }
  return true;
}

}  // namespace

bool SameContents(const std::string& path, int fd) {
  // O_NONBLOCK: a FIFO planted under the name must not hold the program up.
  FileDescriptor other(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return other.Get() >= 0 && SameContentsAs(other.Get(), fd);
}

bool SameContents(const OpenFolder& folder, const std::string& name, int fd) {
  FileDescriptor other(::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return other.Get() >= 0 && SameContentsAs(other.Get(), fd);
}

std::unique_ptr<TemporaryFile> TemporaryFile::Create(const std::string& folder) {
  std::shared_ptr<OpenFolder> opened = OpenFolder::Open(folder);
  return opened ? Create(std::move(opened)) : nullptr;
}

std::unique_ptr<TemporaryFile> TemporaryFile::CreateNamed(const std::string& folder) {
  std::shared_ptr<OpenFolder> opened = OpenFolder::Open(folder);
  return opened ? CreateNamed(std::move(opened)) : nullptr;
}

std::unique_ptr<TemporaryFile> TemporaryFile::Create(std::shared_ptr<OpenFolder> folder) {
  if (!folder) return nullptr;
  const FileCalls& calls = CurrentFileCalls();
  const std::string& prefix = folder->Prefix();
  // What the folder is known by among the methods it lacks.
  const std::string folderKey = prefix.empty() ? "." : prefix;

  // An unnamed file first: it cannot be left behind by any failure.
  if (!KnownToLack(folderKey, kUnnamedInFolder)) {
    FileDescriptor unnamed(calls.open(folder->Descriptor(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (unnamed.Get() >= 0) {
      if (auto file = Unnamed(std::move(unnamed), folder, false)) return file;
    } else {
      const int error = errno;
      // A folder that cannot be written, or is none, gets no file of any kind.
      if (!MeansUnsupported(error)) return CreateNamed(std::move(folder));
      RememberIfLacking(folderKey, kUnnamedInFolder, error, {});
    }
  }
  // The folder's file system takes no unnamed file: the body is received
  // where one can be made and enters the folder only when it is complete.
  // Only a folder this process may write in, as the unnamed file would
  // have shown.
  if (::faccessat(folder->Descriptor(), ".", W_OK | X_OK, AT_EACCESS) == 0) {
    const std::string staging = StagingFolder();
    if (FolderPrefix(staging) != prefix) {
      FileDescriptor unnamed(calls.open(AT_FDCWD, staging.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
      if (unnamed.Get() >= 0) {
        if (auto file = Unnamed(std::move(unnamed), folder, true)) return file;
      }
    }
  }
  return CreateNamed(std::move(folder));
}

std::unique_ptr<TemporaryFile> TemporaryFile::Unnamed(FileDescriptor fd, const std::shared_ptr<OpenFolder>& folder,
                                                      bool staged) {
  // Reading it back and naming it both go through /proc; without /proc the
  // unnamed file is of no use.
  std::string procPath = "/proc/self/fd/" + std::to_string(fd.Get());
  if (::access(procPath.c_str(), R_OK) != 0) return nullptr;
  return std::unique_ptr<TemporaryFile>(
      new TemporaryFile(std::move(fd), std::move(procPath), {}, folder, false, staged));
}

std::unique_ptr<TemporaryFile> TemporaryFile::CreateNamed(std::shared_ptr<OpenFolder> folder) {
  if (!folder) return nullptr;
  std::string name;
  int mark = OwnFileLedger::kNoMark;
  FileDescriptor fd = CreateHidden(*folder, &name, &mark);
  if (fd.Get() < 0) return nullptr;
  std::string readPath = ReadPathOf(fd.Get(), *folder, name);
  auto file = std::unique_ptr<TemporaryFile>(
      new TemporaryFile(std::move(fd), std::move(readPath), std::move(name), std::move(folder), true, false));
  file->mark_ = mark;
  return file;
}

std::string TemporaryFile::ReadPathOf(int fd, const OpenFolder& folder, const std::string& name) {
  // Through the open file where /proc is there: the folder's name may lead
  // elsewhere by now.
  std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  if (::access(procPath.c_str(), R_OK) == 0) return procPath;
  return folder.Prefix() + name;
}

TemporaryFile::TemporaryFile(FileDescriptor fd, std::string readPath, std::string name,
                             std::shared_ptr<OpenFolder> folder, bool named, bool staged)
    : fd_(std::move(fd)),
      readPath_(std::move(readPath)),
      name_(std::move(name)),
      folder_(std::move(folder)),
      named_(named),
      staged_(staged) {}

TemporaryFile::~TemporaryFile() {
  // The name goes while the file is still locked, so that no other
  // program takes it for a dead one's meanwhile.
  // (The descriptor is closed after this body, with the member.)
  if (named_ && !committed_) CurrentFileCalls().unlink(folder_->Descriptor(), name_.c_str());
  folder_->Forget(mark_);
}

bool TemporaryFile::Append(std::string_view bytes) {
  for (;;) {
    const std::size_t written = WriteUpTo(fd_.Get(), bytes.data(), bytes.size());
    bytes.remove_prefix(written);
    size_ += written;
    if (bytes.empty()) return true;
    // The temporary folder is full: what has come so far, and the rest, go
    // into the output folder.
    if (!staged_ || !BecomeNamed()) return false;
  }
}

bool TemporaryFile::BecomeNamed() {
  std::string name;
  int mark = OwnFileLedger::kNoMark;
  FileDescriptor copy = CreateHidden(*folder_, &name, &mark);
  if (copy.Get() < 0) return false;
  if (!CopyFirstBytes(fd_.Get(), copy.Get(), size_)) {
    CurrentFileCalls().unlink(folder_->Descriptor(), name.c_str());
    folder_->Forget(mark);
    return false;
  }
  fd_ = std::move(copy);
  readPath_ = ReadPathOf(fd_.Get(), *folder_, name);
  name_ = std::move(name);
  mark_ = mark;
  named_ = true;
  staged_ = false;
  return true;
}

TemporaryFile::CommitResult TemporaryFile::CommitAs(const std::string& target) {
  if (committed_) return CommitResult::Failed;
  // The target is named relative to the open folder: only a path spelt
  // from the folder's own spelling lies in it.
  const std::string& prefix = folder_->Prefix();
  if (target.compare(0, prefix.size(), prefix) != 0 || target.size() == prefix.size()) return CommitResult::Failed;
  const std::string relative = target.substr(prefix.size());
  const int dir = folder_->Descriptor();
  const FileCalls& calls = CurrentFileCalls();
  // What the folder is known by among the methods it lacks.
  const std::string folderKey = prefix.empty() ? "." : prefix;
  const std::string_view name = LastElement(target);

  for (const NamingStep& step : kNamingSteps) {
    // The unnamed file in the folder shows that the folder took one, so its
    // step is tried whatever was learnt since.
    if (step.fromUnnamedFile && (named_ || staged_)) continue;
    if (!step.fromUnnamedFile) {
      if (!named_) {
        // Before the first step that needs the hidden name: where the
        // folder is known to have neither way of renaming without
        // replacing, a small body that is not in the folder yet is written
        // under its name at once (one file made instead of two and a
        // rename); any other gets its hidden name now.
        if (size_ <= kWrittenInPlaceBytes && KnownToLack(folderKey, kRenameWithoutReplacing) &&
            KnownToLack(folderKey, kLinkThenUnlink)) {
          return CommitByWriting(relative);
        }
        if (!BecomeNamed()) return CommitResult::Failed;
      }
      if (KnownToLack(folderKey, step.method)) continue;
    }
    const int given = step.fromUnnamedFile ? step.give(calls, AT_FDCWD, readPath_, dir, relative)
                                           : step.give(calls, dir, name_, dir, relative);
    if (given == 0) {
      Committed();
      return CommitResult::Done;
    }
    const int error = errno;
    if (error == EEXIST) return CommitResult::TargetExists;
    if (!NextMethodWorthTrying(error)) return CommitResult::Failed;
    RememberIfLacking(folderKey, step.method, error, name);
  }
  return CommitOverPlaceholder(relative);
}

void TemporaryFile::Committed() {
  committed_ = true;
  folder_->Forget(mark_);
  mark_ = OwnFileLedger::kNoMark;
}

TemporaryFile::CommitResult TemporaryFile::CommitByWriting(const std::string& target) {
  // The exclusive creation reserves the name as below; the body is written
  // only once it is complete and has passed every test, and a killed
  // program can leave a part of it under the name only while it is written.
  // The folder's ledger records that file as ours.
  const FileCalls& calls = CurrentFileCalls();
  const int dir = folder_->Descriptor();
  const ReservedName reserved = ReserveName(*folder_, target, size_, OwnFileKind::kWritten);
  if (reserved.fd < 0) {
    const int error = errno;
    return ExclusiveCreationFailure(error, dir, target);
  }
  bool written = CopyFirstBytes(fd_.Get(), reserved.fd, size_);
  // A FUSE file system may tell of a full disk only when the file is closed.
  if (calls.close(reserved.fd) != 0) written = false;
  if (written) {
    folder_->Forget(reserved.mark);
    Committed();
    return CommitResult::Done;
  }
  RemoveIfOwn(dir, target, reserved.known ? &reserved.own : nullptr);
  folder_->Forget(reserved.mark);
  return CommitResult::Failed;
}

TemporaryFile::CommitResult TemporaryFile::CommitOverPlaceholder(const std::string& target) {
  // What every file system has: the exclusive creation reserves the name
  // (and tells of a clash, a clash of case included), and the rename then
  // replaces only that empty file of our own.  Between the two a killed
  // program leaves the empty placeholder under the name, never a part of
  // the body; the folder's ledger records it as ours.
  const FileCalls& calls = CurrentFileCalls();
  const int dir = folder_->Descriptor();
  const ReservedName placeholder = ReserveName(*folder_, target, size_, OwnFileKind::kPlaceholder);
  if (placeholder.fd < 0) {
    const int error = errno;
    return ExclusiveCreationFailure(error, dir, target);
  }
  calls.close(placeholder.fd);
  if (calls.rename(dir, name_.c_str(), dir, target.c_str()) == 0) {
    folder_->Forget(placeholder.mark);
    Committed();
    return CommitResult::Done;
  }
  RemoveIfOwn(dir, target, placeholder.known ? &placeholder.own : nullptr);
  folder_->Forget(placeholder.mark);
  return CommitResult::Failed;
}

}  // namespace pixharbor
