// The ledger file: a header that says which folder it is for, then one
// slot of fixed size per file, written in place.  Each write goes to the
// page cache at once, which outlives a killed program.
#include "platform/files/own_file_ledger.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files/file_calls.h"
#include "platform/files/own_file.h"
#include "platform/files/retrying_io.h"
#include "platform/files/state_folder.h"

namespace pixharbor {

namespace {

constexpr char kHeaderMagic[16] = {'p', 'i', 'x', 'h', 'a', 'r', 'b', 'o', 'r', ' ', 'l', 'e', 'd', 'g', 'e', 'r'};
constexpr char kSlotMagic[4] = {'P', 'X', 'F', '1'};

struct HeaderBytes {
  char magic[16];
  std::uint64_t folderDevice;
  std::uint64_t folderInode;
  std::uint32_t pathBytes;
  char path[PATH_MAX];
  std::uint32_t check;
};

struct SlotBytes {
  char magic[4];  // kSlotMagic while in use
  char kind;
  char made;
  char unused[2];
  std::uint32_t nameBytes;
  std::uint64_t bodyBytes;
  std::int64_t intentSeconds;
  std::int64_t intentNanoseconds;
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t changeSeconds;
  std::int64_t changeNanoseconds;
  char name[NAME_MAX + 1];
  std::uint32_t check;
};

constexpr off_t kSlotsAt = 8192;
// How long after its intent an exclusive creation can have made its file.
constexpr long kCreationNanoseconds = 100'000'000;
static_assert(sizeof(HeaderBytes) <= kSlotsAt);

off_t SlotAt(std::size_t slot) { return kSlotsAt + static_cast<off_t>(slot * sizeof(SlotBytes)); }

// FNV-1a over the bytes before the check: a slot or header torn or garbled
// by anything reads as none.
template <typename Bytes>
std::uint32_t CheckOf(const Bytes& bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(&bytes);
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < offsetof(Bytes, check); ++i) hash = (hash ^ at[i]) * 16777619u;
  return hash;
}

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() <= NAME_MAX;
}

timespec Now() {
  // The coarse clock is the one file times are taken from: a file made
  // after the intent is never older than it.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The absolute path by which the open folder `fd` was reached; empty when
// there is none (a folder removed meanwhile, no /proc).
std::string PathOf(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t got = ::readlink(link.c_str(), path, sizeof path);
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof path || path[0] != '/') return {};
  std::string text(path, static_cast<std::size_t>(got));
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.size() > kDeleted.size() && text.compare(text.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    return {};
  return text;
}

// Never destroyed: a removal of leftovers left to end with the program
// may still ask after the program's own files while it goes.
std::mutex& LedgersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<OwnFileLedger*>& Ledgers() {
  static auto* ledgers = new std::vector<OwnFileLedger*>;
  return *ledgers;
}

}  // namespace

bool IsLeftFile(const OwnFileRecord& record, const struct stat& now) {
  if (!S_ISREG(now.st_mode) || now.st_uid != ::geteuid()) return false;
  const timespec change = now.st_ctim;
  if (!record.made) {
    // Killed between the creation and its record, which follow each other
    // at once: only an empty file made right after the intent.  A file that
    // was there before is older; one put there later is younger.  Some file
    // systems keep whole seconds only (exFAT through FUSE).
    if (now.st_size != 0) return false;
    if (change.tv_nsec == 0) return change.tv_sec >= record.intent.tv_sec && change.tv_sec <= record.intent.tv_sec + 1;
    timespec until = record.intent;
    until.tv_nsec += kCreationNanoseconds;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1'000'000'000;
    }
    return !Before(change, record.intent) && !Before(until, change);
  }
  if (static_cast<std::uint64_t>(now.st_dev) != record.device || static_cast<std::uint64_t>(now.st_ino) != record.inode)
    return false;
  switch (record.kind) {
    case OwnFileKind::kReceive:
      return true;
    case OwnFileKind::kPlaceholder:
      return now.st_size == 0 && change.tv_sec == record.change.tv_sec && change.tv_nsec == record.change.tv_nsec;
    case OwnFileKind::kWritten:
      return static_cast<std::uint64_t>(now.st_size) < record.bodyBytes && !Before(change, record.change) &&
             change.tv_sec <= record.change.tv_sec + 60;
  }
  return false;
}

bool ReadLedger(int fd, LedgerContents* contents) {
  HeaderBytes header{};
  if (!ReadFullyAt(fd, &header, sizeof header, 0) ||
      std::memcmp(header.magic, kHeaderMagic, sizeof kHeaderMagic) != 0 || header.check != CheckOf(header) ||
      header.pathBytes == 0 || header.pathBytes >= sizeof header.path) {
    return false;
  }
  contents->folderPath.assign(header.path, header.pathBytes);
  contents->folderDevice = header.folderDevice;
  contents->folderInode = header.folderInode;
  contents->records.clear();
  // At most the slots a ledger has, however long the file is.
  std::vector<SlotBytes> slots(OwnFileLedger::kMaxRecords);
  const ssize_t got = ReadSomeAt(fd, slots.data(), slots.size() * sizeof(SlotBytes), kSlotsAt);
  const std::size_t whole = got > 0 ? static_cast<std::size_t>(got) / sizeof(SlotBytes) : 0;
  for (std::size_t i = 0; i < whole; ++i) {
    const SlotBytes& slot = slots[i];
    if (std::memcmp(slot.magic, kSlotMagic, sizeof kSlotMagic) != 0 || slot.check != CheckOf(slot) ||
        slot.nameBytes > NAME_MAX) {
      continue;
    }
    OwnFileRecord record;
    record.kind = static_cast<OwnFileKind>(slot.kind);
    if (record.kind != OwnFileKind::kReceive && record.kind != OwnFileKind::kPlaceholder &&
        record.kind != OwnFileKind::kWritten) {
      continue;
    }
    record.name.assign(slot.name, slot.nameBytes);
    if (!ValidName(record.name)) continue;
    record.bodyBytes = slot.bodyBytes;
    record.intent = {static_cast<time_t>(slot.intentSeconds), static_cast<long>(slot.intentNanoseconds)};
    record.made = slot.made != 0;
    record.device = slot.device;
    record.inode = slot.inode;
    record.change = {static_cast<time_t>(slot.changeSeconds), static_cast<long>(slot.changeNanoseconds)};
    contents->records.push_back(std::move(record));
  }
  return true;
}

std::unique_ptr<OwnFileLedger> OwnFileLedger::Create(int folder, const struct stat& identity) {
  const std::string path = PathOf(folder);
  if (path.empty() || path.size() >= PATH_MAX) return nullptr;
  FileDescriptor state = OpenStateFolder(true);
  if (state.Get() < 0) return nullptr;
  FileDescriptor ownFolder(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (ownFolder.Get() < 0) return nullptr;
  HeaderBytes header{};
  std::memcpy(header.magic, kHeaderMagic, sizeof kHeaderMagic);
  header.folderDevice = identity.st_dev;
  header.folderInode = identity.st_ino;
  header.pathBytes = static_cast<std::uint32_t>(path.size());
  std::memcpy(header.path, path.data(), path.size());
  header.check = CheckOf(header);
  // Named only once locked and whole: a removal of leftovers running
  // meanwhile in another program never takes a ledger in the making for
  // a dead one's.
  std::string name;
  FileDescriptor ledger = CreateWholeOwnFile(
      state.Get(), kLedgerSuffix, &name,
      [&](int fd) { return WriteSomeAt(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header); }, 0600);
  if (ledger.Get() < 0) return nullptr;
  return std::unique_ptr<OwnFileLedger>(
      new OwnFileLedger(std::move(state), std::move(ledger), std::move(name), std::move(ownFolder), identity));
}

OwnFileLedger::OwnFileLedger(FileDescriptor state, FileDescriptor ledger, std::string name, FileDescriptor folder,
                             const struct stat& identity)
    : state_(std::move(state)),
      ledger_(std::move(ledger)),
      ledgerName_(std::move(name)),
      folder_(std::move(folder)),
      identity_(identity) {
  std::lock_guard lock(LedgersMutex());
  Ledgers().push_back(this);
}

OwnFileLedger::~OwnFileLedger() {
  {
    std::lock_guard lock(LedgersMutex());
    auto& ledgers = Ledgers();
    ledgers.erase(std::remove(ledgers.begin(), ledgers.end(), this), ledgers.end());
  }
  // Removed while still locked, so that no other program takes it for a
  // dead one's meanwhile.
  if (!ended_) ::unlinkat(state_.Get(), ledgerName_.c_str(), 0);
}

void OwnFileLedger::Write(std::size_t slot) {
  SlotBytes bytes{};
  const OwnFileRecord& record = records_[slot];
  std::memcpy(bytes.magic, kSlotMagic, sizeof kSlotMagic);
  bytes.kind = static_cast<char>(record.kind);
  bytes.made = record.made ? 1 : 0;
  bytes.nameBytes = static_cast<std::uint32_t>(record.name.size());
  bytes.bodyBytes = record.bodyBytes;
  bytes.intentSeconds = record.intent.tv_sec;
  bytes.intentNanoseconds = record.intent.tv_nsec;
  bytes.device = record.device;
  bytes.inode = record.inode;
  bytes.changeSeconds = record.change.tv_sec;
  bytes.changeNanoseconds = record.change.tv_nsec;
  std::memcpy(bytes.name, record.name.data(), record.name.size());
  bytes.check = CheckOf(bytes);
  (void)WriteSomeAt(ledger_.Get(), &bytes, sizeof bytes, SlotAt(slot));
}

int OwnFileLedger::Intend(OwnFileKind kind, const std::string& name, std::uint64_t bodyBytes) {
  std::lock_guard lock(mutex_);
  if (ended_ || !ValidName(name)) return kNoMark;
  const auto free = std::find(used_.begin(), used_.end(), false);
  const std::size_t slot = static_cast<std::size_t>(free - used_.begin());
  if (slot >= kMaxRecords) return kNoMark;
  if (free == used_.end()) {
    used_.push_back(false);
    records_.emplace_back();
  }
  used_[slot] = true;
  OwnFileRecord& record = records_[slot];
  record = OwnFileRecord{};
  record.kind = kind;
  record.name = name;
  record.bodyBytes = bodyBytes;
  record.intent = Now();
  Write(slot);
  return static_cast<int>(slot);
}

void OwnFileLedger::Made(int mark, int fd) {
  std::lock_guard lock(mutex_);
  if (ended_ || mark < 0 || static_cast<std::size_t>(mark) >= used_.size() || !used_[mark]) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  OwnFileRecord& record = records_[mark];
  record.made = true;
  record.device = info.st_dev;
  record.inode = info.st_ino;
  record.change = info.st_ctim;
  Write(static_cast<std::size_t>(mark));
}

void OwnFileLedger::Forget(int mark) {
  std::lock_guard lock(mutex_);
  if (ended_ || mark < 0 || static_cast<std::size_t>(mark) >= used_.size() || !used_[mark]) return;
  used_[mark] = false;
  const char none[sizeof kSlotMagic] = {};
  (void)WriteSomeAt(ledger_.Get(), none, sizeof none, SlotAt(static_cast<std::size_t>(mark)));
}

void OwnFileLedger::RemoveAll() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  const FileCalls& calls = CurrentFileCalls();
  for (std::size_t slot = 0; slot < used_.size(); ++slot) {
    const OwnFileRecord& record = records_[slot];
    struct stat now {};
    if (!used_[slot] || !record.made || ::fstatat(folder_.Get(), record.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(now.st_dev) != record.device ||
        static_cast<std::uint64_t>(now.st_ino) != record.inode) {
      continue;
    }
    calls.unlink(folder_.Get(), record.name.c_str());
  }
  ::unlinkat(state_.Get(), ledgerName_.c_str(), 0);
  ended_ = true;
}

bool OwnFileLedger::Holds(std::uint64_t folderDevice, std::uint64_t folderInode, const std::string& name) const {
  if (static_cast<std::uint64_t>(identity_.st_dev) != folderDevice ||
      static_cast<std::uint64_t>(identity_.st_ino) != folderInode) {
    return false;
  }
  std::lock_guard lock(mutex_);
  for (std::size_t slot = 0; slot < used_.size(); ++slot) {
    if (used_[slot] && records_[slot].name == name) return true;
  }
  return false;
}

void RemoveEveryOwnFile() {
  std::lock_guard lock(LedgersMutex());
  for (OwnFileLedger* ledger : Ledgers()) ledger->RemoveAll();
}

bool IsLiveOwnFile(std::uint64_t folderDevice, std::uint64_t folderInode, const std::string& name) {
  std::lock_guard lock(LedgersMutex());
  for (const OwnFileLedger* ledger : Ledgers()) {
    if (ledger->Holds(folderDevice, folderInode, name)) return true;
  }
  return false;
}

}  // namespace pixharbor
