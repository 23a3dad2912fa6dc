// The removal of leftovers by the ledgers of dead programs.
#include "platform/files/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file_calls.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/own_file.h"
#include "platform/files/own_file_ledger.h"
#include "platform/files/state_folder.h"

namespace pixharbor {

namespace {

struct DirectoryClose {
  void operator()(DIR* entries) const noexcept { ::closedir(entries); }
};

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// The ledger names among the first `listed` entries of the state folder.
std::vector<std::string> LedgerNames(int state, std::size_t listed) {
  std::vector<std::string> names;
  FileDescriptor listing(::openat(state, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.Get() < 0) return names;
  const std::unique_ptr<DIR, DirectoryClose> entries(::fdopendir(listing.Get()));
  if (!entries) return names;
  listing.Release();  // the listing owns it now
  for (std::size_t seen = 0; seen < listed; ++seen) {
    const dirent* entry = ::readdir(entries.get());
    if (entry == nullptr) break;
    if (IsOwnFileName(entry->d_name, kLedgerSuffix)) names.emplace_back(entry->d_name);
  }
  return names;
}

// Removes the files of one dead ledger; false when it was stopped
// meanwhile.  The ledger goes once its folder has been gone through, or
// when its folder has not been found as it was for `kept`.
bool RemoveByLedger(int state, const std::string& name, int ledger, const LeftoverBounds& bounds,
                    const std::atomic<bool>* stop, LeftoverCounts& counts) {
  const FileCalls& calls = CurrentFileCalls();
  LedgerContents contents;
  if (!ReadLedger(ledger, &contents)) {
    // Killed while it was being made: it records nothing.
    calls.unlink(state, name.c_str());
    ++counts.ledgers;
    return true;
  }
  FileDescriptor folder(::open(contents.folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat identity {};
  if (folder.Get() < 0 || ::fstat(folder.Get(), &identity) != 0 ||
      static_cast<std::uint64_t>(identity.st_dev) != contents.folderDevice ||
      static_cast<std::uint64_t>(identity.st_ino) != contents.folderInode) {
    struct stat written {};
    if (::fstat(ledger, &written) == 0 &&
        std::chrono::seconds(::time(nullptr) - written.st_mtim.tv_sec) > bounds.kept) {
      calls.unlink(state, name.c_str());
      ++counts.ledgers;
    }
    return true;
  }
  for (const OwnFileRecord& record : contents.records) {
    if (Stopped(stop)) return false;
    // A file of this process under the same name is the run's own.
    if (IsLiveOwnFile(contents.folderDevice, contents.folderInode, record.name)) continue;
    struct stat now {};
    if (::fstatat(folder.Get(), record.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !IsLeftFile(record, now))
      continue;
    if (calls.unlink(folder.Get(), record.name.c_str()) == 0) ++counts.files;
  }
  calls.unlink(state, name.c_str());
  ++counts.ledgers;
  return true;
}

}  // namespace

LeftoverCounts RemoveLeftovers(const LeftoverBounds& bounds, const std::atomic<bool>* stop) {
  LeftoverCounts counts;
  const FileDescriptor state = OpenStateFolder(false);
  if (state.Get() < 0) {
    counts.finished = true;
    return counts;
  }
  std::size_t read = 0;
  for (const std::string& name : LedgerNames(state.Get(), bounds.listed)) {
    if (Stopped(stop)) return counts;
    if (read == bounds.ledgers) break;
    // Held until the ledger is gone: another run's removal skips it.
    const FileDescriptor ledger = LockAbandonedOwnFile(state.Get(), name.c_str());
    if (ledger.Get() < 0) continue;
    ++read;
    if (!RemoveByLedger(state.Get(), name, ledger.Get(), bounds, stop, counts)) return counts;
  }
  counts.finished = true;
  return counts;
}

struct LeftoverSweep::Shared {
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  LeftoverCounts counts;
};

LeftoverSweep::LeftoverSweep(const LeftoverBounds& bounds) : shared_(std::make_shared<Shared>()) {
  // The thread holds the shared state, so that it may outlive this object
  // when it is left to end with the program.
  thread_ = std::thread([shared = shared_, bounds] {
    const LeftoverCounts counts = RemoveLeftovers(bounds, &shared->stop);
    std::lock_guard lock(shared->mutex);
    shared->counts = counts;
    shared->finished = true;
    shared->ended.notify_all();
  });
}

LeftoverSweep::~LeftoverSweep() { Stop(kLeaveWait); }

bool LeftoverSweep::Finished() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->finished;
}

LeftoverCounts LeftoverSweep::Counts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->counts;
}

void LeftoverSweep::Stop(std::chrono::milliseconds wait) {
  if (!thread_.joinable()) return;
  shared_->stop = true;
  std::unique_lock lock(shared_->mutex);
  const bool finished = shared_->ended.wait_for(lock, wait, [&] { return shared_->finished; });
  lock.unlock();
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace pixharbor
