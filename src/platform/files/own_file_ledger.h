// The record of the files of ours that have a name in one open folder,
// kept in the user's own state folder (state_folder.h) for as long as the
// folder is open.  A program that is killed leaves its ledger there,
// unlocked; the next run removes by it exactly the files that program
// made and left as they were.  Nothing found in the output folder is ever
// taken for a record: no archive, copy or other user can write here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

// Ledgers are named ".pixharbor-XXXXXX" + this in the state folder.
inline constexpr const char* kLedgerSuffix = ".ledger";

enum class OwnFileKind : char {
  kReceive = 'R',      // a hidden receive file, under a random name of ours
  kPlaceholder = 'P',  // the empty file that holds a final name until the
                       // body is renamed over it
  kWritten = 'W',      // a final name whose file the body is written into
};

// What a ledger tells of one file.
struct OwnFileRecord {
  OwnFileKind kind = OwnFileKind::kReceive;
  std::string name;  // in the folder, without "/"
  std::uint64_t bodyBytes = 0;
  // When its exclusive creation was about to start, by the clock the file
  // system's times come from.
  timespec intent{};
  // Whether the file was made and what it was then; a kill between the
  // creation and this part of the record leaves only the intent.
  bool made = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec change{};  // its change time, which no copy, archive or touch can set
};

// Whether `now` (the entry under the record's name, a link not followed)
// is the file the record tells of as the program that made it left it:
// a regular file of this user, and
//   - a receive file: the same device and inode (the random name is ours);
//   - a placeholder: the same file, still empty, its change time unchanged;
//   - a body written under its final name: the same file, shorter than the
//     body (a whole body is a saved picture), changed within a minute;
//   - one whose creation was under way: empty, made within a tenth of a
//     second after the intent (within the second where only seconds are
//     kept): a file that was there before is older, one put there later
//     younger.
bool IsLeftFile(const OwnFileRecord& record, const struct stat& now);

// What a ledger file holds.
struct LedgerContents {
  std::string folderPath;  // absolute, as the folder was reached when opened
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  std::vector<OwnFileRecord> records;
};

// Reads the ledger `fd`; false when it holds no whole header (a kill while
// it was made).  Garbled or free records are left out.
bool ReadLedger(int fd, LedgerContents* contents);

class OwnFileLedger {
 public:
  // Files of ours with a name in one folder at once: the bodies fetched
  // ahead and the current one with its placeholder are far fewer.
  static constexpr std::size_t kMaxRecords = 1024;
  static constexpr int kNoMark = -1;

  // A new ledger in the state folder for the open folder `folder` (its
  // descriptor is duplicated), which is `identity`; null when the state
  // folder cannot be had or the folder's path is unknown.
  static std::unique_ptr<OwnFileLedger> Create(int folder, const struct stat& identity);
  // Removes the ledger file (its files are gone or committed by then).
  ~OwnFileLedger();
  OwnFileLedger(const OwnFileLedger&) = delete;
  OwnFileLedger& operator=(const OwnFileLedger&) = delete;

  // Records that `name` is about to be created exclusively as a file of
  // `kind` for a body of `bodyBytes`: a mark, or kNoMark when the ledger
  // is full or has been ended.
  int Intend(OwnFileKind kind, const std::string& name, std::uint64_t bodyBytes);
  // Adds what the file is, now that it was made and is open as `fd`.
  void Made(int mark, int fd);
  // The file was committed or removed: its record goes.
  void Forget(int mark);
  // Removes every file still recorded that is still the one made, then
  // the ledger itself; the ledger records nothing afterwards.
  void RemoveAll();
  // Whether a file of that name in this ledger's folder is recorded.
  bool Holds(std::uint64_t folderDevice, std::uint64_t folderInode, const std::string& name) const;

 private:
  OwnFileLedger(FileDescriptor state, FileDescriptor ledger, std::string name, FileDescriptor folder,
                const struct stat& identity);
  void Write(std::size_t slot);

  FileDescriptor state_;
  FileDescriptor ledger_;
  std::string ledgerName_;
  FileDescriptor folder_;
  struct stat identity_ {};
  mutable std::mutex mutex_;
  std::vector<OwnFileRecord> records_;
  std::vector<bool> used_;
  bool ended_ = false;
};

// Removes every file of ours that any open ledger of this process records,
// and those ledgers: what leaving the program does before it ends without
// unwinding.
void RemoveEveryOwnFile();

// Whether a ledger of this process records `name` in the folder of that
// identity: a run's own file, which a removal of leftovers leaves alone.
bool IsLiveOwnFile(std::uint64_t folderDevice, std::uint64_t folderInode, const std::string& name);

}  // namespace pixharbor
