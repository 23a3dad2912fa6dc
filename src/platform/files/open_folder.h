// The output folder of a run, opened once: every entry test, name choice,
// save, rename and delete of the run is made relative to it, so a folder
// renamed or swapped for a link during the run is never left for another.
// It also keeps the marks that tell our own leftovers from the user's
// files, and removes the leftovers of programs that are gone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

// Hidden files of ours are named ".pixharbor-" + 6 letters or digits + one
// of these, and hold an exclusive flock while a program uses them.
inline constexpr const char* kReceiveSuffix = ".part";     // a body being received
inline constexpr const char* kJournalSuffix = ".pending";  // final names being placed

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

  // Records in the folder's journal that the final name `name` is about
  // to be created exclusively and then filled or replaced to hold
  // `bodyBytes`: a kill meanwhile can leave an empty or short file under
  // it, which a later run removes by this mark (and only a file smaller
  // than the body, last written within seconds of the mark).  Where no
  // journal can be kept, nothing is marked.
  void MarkPlacing(const std::string& name, std::uint64_t bodyBytes);

 private:
  OpenFolder(FileDescriptor fd, std::string prefix, const struct stat& identity);
  bool OpenJournal();
  void WriteAt(off_t at, const std::string& bytes);

  FileDescriptor fd_;
  std::string prefix_;
  struct stat identity_ {};
  std::mutex journalMutex_;
  FileDescriptor journal_;       // none until the first mark
  bool journalRefused_ = false;  // the folder takes no journal
  std::string journalName_;
  off_t journalEnd_ = 0;
  char* mapped_ = nullptr;  // the journal, mapped shared
  std::size_t mappedBytes_ = 0;
  bool unmappable_ = false;
};

// Creates a hidden file ".pixharbor-XXXXXX" + `suffix` in `folder`,
// exclusively, and takes its lock; its descriptor (the name in `*name`),
// or none with errno set.
FileDescriptor CreateOwnFile(int folder, const char* suffix, std::string* name);

// Removes from `folder` the files of ours that no running program holds:
// hidden receive files and journals, and the empty or short files the
// journals name that a killed program left under a final name (journals
// only with `journals` set).  Files of programs still running, files of
// other users, and every other file are left as they are.
void RemoveLeftovers(const OpenFolder& folder, bool journals = true);

// What a run does when it starts: RemoveLeftovers in the opened output
// folder and in the system's temporary folder.
void RemoveOwnLeftovers(const OpenFolder& output);

// The system's temporary folder ($TMPDIR, else /tmp), where a body is
// received when the output folder takes no unnamed file.
std::string TemporaryFolder();

}  // namespace pixharbor
