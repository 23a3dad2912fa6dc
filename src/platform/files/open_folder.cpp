// The opened output folder, the marks of our own files in it, and the
// removal of what killed programs left there.
#include "platform/files/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/files/file_calls.h"
#include "platform/files/file_descriptor.h"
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

// Whether `name` is ".pixharbor-XXXXXX" + `suffix`.
bool IsOwnName(std::string_view name, std::string_view suffix) {
  if (name.size() != kOwnPrefix.size() + kSuffixLetters + suffix.size()) return false;
  if (name.substr(0, kOwnPrefix.size()) != kOwnPrefix || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  for (char c : name.substr(kOwnPrefix.size(), kSuffixLetters)) {
    if (std::string_view(kAlphabet).find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A journal record: the size of the body that is to fill the name, the
// time the record was made, and the name.  Written once, before the name
// is made, in one write: a journal costs one write a picture on file
// systems where each is a round trip (FUSE).
//   P SSSS…(20) TTTT…(20) LLLLL name\n
constexpr std::size_t kNumber = 20;
constexpr std::size_t kHeaderBytes = 2 + 2 * (kNumber + 1) + 6;
// How long after its record a file under the name can have been written
// last by the program that made it: the body is written at once.
constexpr std::int64_t kPlacingSeconds = 30;

std::string Padded(unsigned long long value, std::size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

struct Record {
  char state = 0;
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::string name;
};

bool ParseNumber(std::string_view text, std::uint64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// The records of `text`; parsing stops at the first that is cut or garbled
// (a kill while it was written).
std::vector<Record> ParseJournal(std::string_view text) {
  std::vector<Record> records;
  while (text.size() >= kHeaderBytes) {
    Record r;
    r.state = text[0];
    std::uint64_t seconds = 0;
    std::uint64_t length = 0;
    if (!ParseNumber(text.substr(2, kNumber), &r.size) ||
        !ParseNumber(text.substr(2 + (kNumber + 1), kNumber), &seconds) ||
        !ParseNumber(text.substr(2 + 2 * (kNumber + 1), 5), &length)) {
      break;
    }
    if (text.size() < kHeaderBytes + length + 1 || text[kHeaderBytes + length] != '\n') break;
    r.seconds = static_cast<std::int64_t>(seconds);
    r.name = std::string(text.substr(kHeaderBytes, length));
    records.push_back(std::move(r));
    text.remove_prefix(kHeaderBytes + length + 1);
  }
  return records;
}

// Removes the file a dead program's record names when it is the empty or
// short file that program made, and nothing else: a file that holds the
// whole body is a saved picture, and a file last written before the record
// or well after it is someone else's (the user's older file, which made
// the exclusive creation fail, or one changed since).  The times, not the
// inodes: inode numbers of FUSE file systems change with every mount.
void RemovePlaced(int folder, const Record& record) {
  if (record.state != 'P' || record.name.empty() || record.name == "." || record.name == ".." ||
      record.name.find('/') != std::string::npos) {
    return;
  }
  struct stat now {};
  if (::fstatat(folder, record.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode)) return;
  if (static_cast<std::uint64_t>(now.st_size) >= record.size) return;
  // FAT keeps times in steps of 2 seconds.
  if (now.st_mtim.tv_sec + 2 < record.seconds || now.st_mtim.tv_sec > record.seconds + kPlacingSeconds) return;
  CurrentFileCalls().unlink(folder, record.name.c_str());
}

std::string ReadWhole(int fd) {
  constexpr std::size_t kMaxJournalBytes = 16u << 20;
  std::string text;
  char buffer[64 * 1024];
  while (text.size() < kMaxJournalBytes) {
    const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Takes the lock of our file `name` in `folder` when no program holds it
// and the name still leads to the file locked; the open file, or -1.  Only
// files of this user count: in a shared folder another user's file is
// neither ours to remove nor a journal to be believed.
FileDescriptor LockAbandoned(int folder, const char* name) {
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

struct DirectoryClose {
  void operator()(DIR* entries) const noexcept { ::closedir(entries); }
};

}  // namespace

FileDescriptor CreateOwnFile(int folder, const char* suffix, std::string* name) {
  const FileCalls& calls = CurrentFileCalls();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = std::string(kOwnPrefix) + RandomLetters() + suffix;
    FileDescriptor fd(calls.open(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
    const int locked = RetryingInterrupted([&] { return ::flock(fd.Get(), LOCK_EX); });
    // A file system without locks still gets its files; they merely cannot
    // be told from a dead program's.
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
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

std::shared_ptr<OpenFolder> OpenFolder::Open(const std::string& path) {
  std::string prefix = path;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  FileDescriptor fd(::open(prefix.empty() ? "." : prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) return nullptr;
  struct stat identity {};
  if (::fstat(fd.Get(), &identity) != 0) return nullptr;
  return std::shared_ptr<OpenFolder>(new OpenFolder(std::move(fd), std::move(prefix), identity));
}

OpenFolder::OpenFolder(FileDescriptor fd, std::string prefix, const struct stat& identity)
    : fd_(std::move(fd)), prefix_(std::move(prefix)), identity_(identity) {}

OpenFolder::~OpenFolder() {
  if (journal_.Get() >= 0) {
    if (mapped_ != nullptr) ::munmap(mapped_, mappedBytes_);
    // Removed while still locked (the descriptors close after this body,
    // with the members), so that no other program reads it as a dead one's.
    CurrentFileCalls().unlink(fd_.Get(), journalName_.c_str());
  }
}

bool OpenFolder::OpenJournal() {
  if (journalRefused_) return false;
  if (journal_.Get() >= 0) return true;
  journal_ = CreateOwnFile(fd_.Get(), kJournalSuffix, &journalName_);
  if (journal_.Get() < 0) {
    journalRefused_ = true;
    return false;
  }
  return true;
}

void OpenFolder::WriteAt(off_t at, const std::string& bytes) {
  // Through a shared mapping where one can be had: the record is in the
  // page cache at once, which outlives a killed program and reaches the
  // file system in its time, and a write costs no round trip to a FUSE
  // file system.  The mapping grows by steps, zeros at its end.
  constexpr std::size_t kStep = 64 * 1024;
  const std::size_t end = static_cast<std::size_t>(at) + bytes.size();
  if (!unmappable_ && end > mappedBytes_) {
    const std::size_t bigger = (end / kStep + 1) * kStep;
    void* grown = MAP_FAILED;
    if (::ftruncate(journal_.Get(), static_cast<off_t>(bigger)) == 0) {
      grown = mapped_ == nullptr
                  ? ::mmap(nullptr, bigger, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, journal_.Get(), 0)
                  : ::mremap(mapped_, mappedBytes_, bigger, MREMAP_MAYMOVE);
    }
    if (grown == MAP_FAILED) {
      if (mapped_ != nullptr) ::munmap(mapped_, mappedBytes_);
      mapped_ = nullptr;
      mappedBytes_ = 0;
      unmappable_ = true;
    } else {
      mapped_ = static_cast<char*>(grown);
      mappedBytes_ = bigger;
    }
  }
  if (!unmappable_) {
    std::memcpy(mapped_ + at, bytes.data(), bytes.size());
    return;
  }
  WriteSomeAt(journal_.Get(), bytes.data(), bytes.size(), at);
}

void OpenFolder::MarkPlacing(const std::string& name, std::uint64_t bodyBytes) {
  std::lock_guard lock(journalMutex_);
  if (name.size() > 99999 || !OpenJournal()) return;
  const std::string record = "P " + Padded(bodyBytes, kNumber) + " " +
                             Padded(static_cast<unsigned long long>(::time(nullptr)), kNumber) + " " +
                             Padded(name.size(), 5) + " " + name + "\n";
  WriteAt(journalEnd_, record);
  journalEnd_ += static_cast<off_t>(record.size());
}

void RemoveLeftovers(const OpenFolder& folder, bool journals) {
  FileDescriptor listed(::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listed.Get() < 0) return;
  std::vector<std::string> receiving;
  const bool withJournals = journals;
  std::vector<std::string> journalNames;
  {
    const std::unique_ptr<DIR, DirectoryClose> entries(::fdopendir(listed.Get()));
    if (!entries) return;
    // The listing owns the descriptor from here on.
    listed.Release();
    while (const dirent* entry = ::readdir(entries.get())) {
      const std::string_view name = entry->d_name;
      if (IsOwnName(name, kReceiveSuffix)) receiving.emplace_back(name);
      if (withJournals && IsOwnName(name, kJournalSuffix)) journalNames.emplace_back(name);
    }
  }

  const FileCalls& calls = CurrentFileCalls();
  // The lock is held until the name is gone, so that a program that has
  // just made a file of that name finds it gone and makes another.
  for (const std::string& name : receiving) {
    const FileDescriptor locked = LockAbandoned(folder.Descriptor(), name.c_str());
    if (locked.Get() < 0) continue;
    calls.unlink(folder.Descriptor(), name.c_str());
  }
  for (const std::string& name : journalNames) {
    const FileDescriptor locked = LockAbandoned(folder.Descriptor(), name.c_str());
    if (locked.Get() < 0) continue;
    for (const Record& record : ParseJournal(ReadWhole(locked.Get()))) RemovePlaced(folder.Descriptor(), record);
    calls.unlink(folder.Descriptor(), name.c_str());
  }
}

void RemoveOwnLeftovers(const OpenFolder& output) {
  RemoveLeftovers(output, true);
  const std::shared_ptr<OpenFolder> temporary = OpenFolder::Open(TemporaryFolder());
  if (temporary && (temporary->Identity().st_dev != output.Identity().st_dev ||
                    temporary->Identity().st_ino != output.Identity().st_ino)) {
    // No journal is ever kept there: one found there is not ours.
    RemoveLeftovers(*temporary, false);
  }
}

std::string TemporaryFolder() {
  std::error_code error;
  std::string folder = std::filesystem::temp_directory_path(error).string();
  return error || folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace pixharbor
