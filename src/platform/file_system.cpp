// File-system operations of the downloads, over POSIX calls.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"

namespace pixharbor {

namespace {

std::string FolderPrefix(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// Reads exactly `size` bytes at `offset`; false on an error or an early end.
bool ReadFully(int fd, char* buffer, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without entropy the exclusive creation still keeps names apart; the
    // clock and the process id merely make a first clash unlikely.
    unsigned long seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
  return suffix;
}

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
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

bool SameContents(const std::string& path, int fd) {
  // O_NONBLOCK: a FIFO planted under the name must not hold the program up.
  FileDescriptor other(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (other.Get() < 0) return false;
  struct stat otherInfo {};
  struct stat ownInfo {};
  if (::fstat(other.Get(), &otherInfo) != 0 || !S_ISREG(otherInfo.st_mode)) return false;
  if (::fstat(fd, &ownInfo) != 0 || otherInfo.st_size != ownInfo.st_size) return false;

  constexpr std::size_t kChunk = 256 * 1024;
  std::vector<char> own(kChunk);
  std::vector<char> theirs(kChunk);
  for (off_t offset = 0; offset < ownInfo.st_size;) {
    const auto piece = static_cast<std::size_t>(std::min<off_t>(kChunk, ownInfo.st_size - offset));
    if (!ReadFully(fd, own.data(), piece, offset) || !ReadFully(other.Get(), theirs.data(), piece, offset)) {
      return false;
    }
    if (std::char_traits<char>::compare(own.data(), theirs.data(), piece) != 0) return false;
    offset += static_cast<off_t>(piece);
  }
  return true;
}

std::unique_ptr<TemporaryFile> TemporaryFile::Create(const std::string& folder) {
  const std::string prefix = FolderPrefix(folder);
  const std::string folderPath = prefix.empty() ? "." : prefix;

  // An unnamed file first: it cannot be left behind by any failure.
  const int unnamed = ::open(folderPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    // Reading it back and naming it both go through /proc; without /proc
    // the unnamed file is of no use.
    std::string procPath = "/proc/self/fd/" + std::to_string(unnamed);
    if (::access(procPath.c_str(), R_OK) == 0) {
      return std::unique_ptr<TemporaryFile>(new TemporaryFile(unnamed, std::move(procPath), false));
    }
    ::close(unnamed);
  }
  return CreateNamed(folder);
}

std::unique_ptr<TemporaryFile> TemporaryFile::CreateNamed(const std::string& folder) {
  const std::string prefix = FolderPrefix(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + ".pixharbor-" + RandomSuffix() + ".part";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<TemporaryFile>(new TemporaryFile(fd, std::move(path), true));
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

TemporaryFile::TemporaryFile(int fd, std::string readPath, bool named)
    : fd_(fd), readPath_(std::move(readPath)), named_(named) {}

TemporaryFile::~TemporaryFile() {
  ::close(fd_);
  if (named_ && !committed_) ::unlink(readPath_.c_str());
}

bool TemporaryFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return true;
}

TemporaryFile::CommitResult TemporaryFile::CommitAs(const std::string& target) {
  if (committed_) return CommitResult::Failed;
  if (!named_) {
    // linkat never replaces an entry: an existing name gives EEXIST.
    if (::linkat(AT_FDCWD, readPath_.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      committed_ = true;
      return CommitResult::Done;
    }
    return errno == EEXIST ? CommitResult::TargetExists : CommitResult::Failed;
  }

  if (::renameat2(AT_FDCWD, readPath_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    committed_ = true;
    return CommitResult::Done;
  }
  if (errno == EEXIST) return CommitResult::TargetExists;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return CommitResult::Failed;

  // File systems without the no-replace rename: a hard link is just as
  // exclusive, and the temporary name goes afterwards.
  if (::link(readPath_.c_str(), target.c_str()) != 0) {
    return errno == EEXIST ? CommitResult::TargetExists : CommitResult::Failed;
  }
  committed_ = true;
  ::unlink(readPath_.c_str());
  return CommitResult::Done;
}

}  // namespace pixharbor
