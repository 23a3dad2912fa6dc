// Hidden files of ours: random names, exclusive creation, locks.
#include "platform/files/own_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/files/file_calls.h"
#include "platform/files/retrying_io.h"

namespace pixharbor {

namespace {

constexpr std::string_view kOwnPrefix = ".pixharbor-";
constexpr std::size_t kSuffixLetters = 6;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string RandomLetters() {
  unsigned char bytes[kSuffixLetters] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without entropy the exclusive creation still keeps names apart; the
    // clock and the process id merely make a first clash unlikely.
    unsigned long seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string letters;
  for (unsigned char b : bytes) letters += kAlphabet[b % (sizeof kAlphabet - 1)];
  return letters;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the lock of `fd`, waiting for it; false with errno set when it
// cannot be had.  A file system without locks still gets its files.
bool Lock(int fd) {
  if (RetryingInterrupted([&] { return ::flock(fd, LOCK_EX); }) == 0) return true;
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
}

}  // namespace

bool IsOwnFileName(std::string_view name, std::string_view suffix) {
  if (name.size() != kOwnPrefix.size() + kSuffixLetters + suffix.size()) return false;
  if (name.substr(0, kOwnPrefix.size()) != kOwnPrefix || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  for (char c : name.substr(kOwnPrefix.size(), kSuffixLetters)) {
    if (std::string_view(kAlphabet).find(c) == std::string_view::npos) return false;
  }
  return true;
}

FileDescriptor CreateOwnFile(int folder, const char* suffix, std::string* name,
                             const std::function<void(const std::string&)>& before, int mode) {
  const FileCalls& calls = CurrentFileCalls();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = std::string(kOwnPrefix) + RandomLetters() + suffix;
    if (before) before(candidate);
    FileDescriptor fd(calls.open(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 static_cast<mode_t>(mode)));
    if (fd.Get() < 0) {
      if (errno != EEXIST) return fd;
      continue;
    }
    // Another program's removal of leftovers may have seen the file before
    // it was locked and removed it: only a name that still leads to the
    // locked file counts.  The lock is waited for, since that removal
    // holds it only a moment.
    struct stat opened {};
    struct stat named {};
    if (!Lock(fd.Get())) {
      const int error = errno;
      fd.Reset();
      errno = error;
      return fd;
    }
    if (::fstat(fd.Get(), &opened) == 0 && ::fstatat(folder, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(opened, named)) {
      *name = std::move(candidate);
      return fd;
    }
  }
  errno = EEXIST;
  return FileDescriptor();
}

FileDescriptor CreateWholeOwnFile(int folder, const char* suffix, std::string* name,
                                  const std::function<bool(int fd)>& fill, int mode) {
  const FileCalls& calls = CurrentFileCalls();
  FileDescriptor unnamed(calls.open(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (unnamed.Get() >= 0) {
    if (!Lock(unnamed.Get()) || !fill(unnamed.Get())) {
      const int error = errno;
      unnamed.Reset();
      errno = error;
      return unnamed;
    }
    const std::string from = "/proc/self/fd/" + std::to_string(unnamed.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = std::string(kOwnPrefix) + RandomLetters() + suffix;
      if (calls.linkat(AT_FDCWD, from.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        *name = std::move(candidate);
        return unnamed;
      }
      if (errno != EEXIST) break;
    }
    if (errno == EEXIST) return FileDescriptor();
  }
  // Without an unnamed file (or a way to name one) the name comes first,
  // and another program's removal may take the file for one whose program
  // was killed while it was made, until it is locked: it is then made
  // again under another name (CreateOwnFile).
  FileDescriptor named = CreateOwnFile(folder, suffix, name, {}, mode);
  if (named.Get() < 0 || fill(named.Get())) return named;
  const int error = errno;
  calls.unlink(folder, name->c_str());
  named.Reset();
  errno = error;
  return named;
}

FileDescriptor LockAbandonedOwnFile(int folder, const char* name) {
  FileDescriptor fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) return fd;
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
      ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(opened, named)) {
    return FileDescriptor();
  }
  return fd;
}

}  // namespace pixharbor
