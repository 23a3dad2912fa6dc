// The output folder of a run, opened once: every entry test, name choice,
// save, rename and delete of the run is made relative to it, so a folder
// renamed or swapped for a link during the run is never left for another.
// It also records the files of ours that get a name in it, in a ledger in
// the user's state folder (own_file_ledger.h), so that what a kill leaves
// there can be told from the user's files by a later run.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/file_descriptor.h"
#include "platform/files/own_file.h"
#include "platform/files/own_file_ledger.h"

namespace pixharbor {

// Hidden receive files are named ".pixharbor-" + 6 letters or digits + this.
inline constexpr const char* kReceiveSuffix = ".part";

class OpenFolder {
 public:
  // Opens the folder `path` names (a final "/" is accepted; empty: the
  // current folder).  Null when it is no folder or cannot be opened.
  static std::shared_ptr<OpenFolder> Open(const std::string& path);

  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The folder's descriptor (O_PATH), the base of every name.
  int Descriptor() const { return fd_.Get(); }
  // The folder as it was spelt, empty or ending in "/": the start of the
  // paths shown for its files.
  const std::string& Prefix() const { return prefix_; }
  // What the folder was when it was opened.
  const struct stat& Identity() const { return identity_; }

  // Records that the file `name` of `kind` is about to be created
  // exclusively, for a body of `bodyBytes`: a mark for MarkMade and
  // Forget, or OwnFileLedger::kNoMark where no ledger can be kept (the
  // file is then still removed when the program ends, but not after a
  // kill).
  int MarkCreating(OwnFileKind kind, const std::string& name, std::uint64_t bodyBytes);
  // The file of `mark` was made and is open as `fd`.
  void MarkMade(int mark, int fd);
  // The file of `mark` was committed or removed.
  void Forget(int mark);

  // Creates a hidden receive file ".pixharbor-XXXXXX.part", exclusively,
  // locked and recorded (its mark in `*mark`); its descriptor and name, or
  // none with errno set.
  FileDescriptor CreateReceiveFile(std::string* name, int* mark);

 private:
  OpenFolder(FileDescriptor fd, std::string prefix, const struct stat& identity);

  FileDescriptor fd_;
  std::string prefix_;
  struct stat identity_ {};
  std::mutex ledgerMutex_;
  std::unique_ptr<OwnFileLedger> ledger_;  // none until the first mark
  bool ledgerRefused_ = false;             // no ledger can be kept
};

// The system's temporary folder ($TMPDIR, else /tmp), where a body is
// received when the output folder takes no unnamed file.
std::string TemporaryFolder();

}  // namespace pixharbor
