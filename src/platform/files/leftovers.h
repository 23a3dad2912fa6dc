// Removing what killed programs left: by the ledgers they left in the
// user's state folder (own_file_ledger.h), and by nothing else.  It runs
// beside a run, on a thread of its own, and never holds up the window or
// the leaving of the program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

namespace pixharbor {

struct LeftoverBounds {
  // Entries of the state folder looked at in one removal.
  std::size_t listed = 4096;
  // Dead programs' ledgers read in one removal (each holds at most
  // OwnFileLedger::kMaxRecords records).
  std::size_t ledgers = 256;
  // A ledger whose folder cannot be found as it was (a card taken out) is
  // kept for a later run this long after its last record, then dropped.
  std::chrono::hours kept{24 * 30};
};

struct LeftoverCounts {
  std::size_t ledgers = 0;  // dead programs' ledgers done with
  std::size_t files = 0;    // their files removed
  bool finished = false;    // not stopped before the end
};

// Removes, in the folders the ledgers name, the files the programs that
// are gone made and left as they were, and their ledgers.  Stops after the
// file it is at once `stop` is set.  Ledgers of programs still running,
// the files this process records, and every other file stay.
LeftoverCounts RemoveLeftovers(const LeftoverBounds& bounds = {}, const std::atomic<bool>* stop = nullptr);

// RemoveLeftovers on a thread of its own, started when made.
class LeftoverSweep {
 public:
  explicit LeftoverSweep(const LeftoverBounds& bounds = {});
  // Stop with a wait of kLeaveWait.
  ~LeftoverSweep();
  LeftoverSweep(const LeftoverSweep&) = delete;
  LeftoverSweep& operator=(const LeftoverSweep&) = delete;

  // How long leaving waits for the sweep to stop after its current file.
  static constexpr std::chrono::milliseconds kLeaveWait{200};

  bool Finished() const;
  // What it did; final once Finished.
  LeftoverCounts Counts() const;
  // Asks the sweep to stop after its current file and waits up to `wait`
  // for it.  A sweep still inside a call of a file system that does not
  // answer (a network folder gone) is left to end with the program.
  void Stop(std::chrono::milliseconds wait);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace pixharbor
