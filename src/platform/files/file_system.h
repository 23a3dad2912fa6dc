// Entries of the output folder: whether a name is taken, sizes, making the
// folder, and the temporary file a download is received into before it is
// moved into place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

class OpenFolder;

// True when `path` names an entry of any kind: file, folder, device, or a
// symbolic link, even one that leads nowhere (the link is not followed).
bool EntryExists(const std::string& path);
// The same for `name` relative to the open `folder`.
bool EntryExists(const OpenFolder& folder, const std::string& name);

// True when `path` itself (not a link's target) is a regular file.
bool IsRegularFile(const std::string& path);

// Size in bytes of the file at `path`; -1 when it cannot be examined.
std::int64_t FileSize(const std::string& path);

// Makes the one folder `path` names (a final "/" is accepted) with the
// permission bits 0777 as reduced by the file-creation mask.  Folders above
// it are not made; every failure is ignored.
void MakeDirectory(const std::string& path);

// True when `path` is a regular file (a link is not followed) whose bytes
// equal those of the open file `fd`; false when either cannot be read.
bool SameContents(const std::string& path, int fd);
// The same for `name` relative to the open `folder`.
bool SameContents(const OpenFolder& folder, const std::string& name, int fd);

// A file being written for a folder that takes the place of a final name
// only when it is committed.  Until then no other entry is touched: every
// file is created exclusively, so a link planted in the folder is never
// followed.
//
// The file is, by what the file systems allow (each way is tried and the
// next chosen from the error of the one before; a way that a folder lacks
// is not tried there again for a minute):
//   - unnamed in the folder (O_TMPFILE), named by linkat: a killed program
//     leaves nothing behind;
//   - elsewhere, when the folder takes no unnamed files: unnamed in the
//     system's temporary folder while the body arrives, copied into the
//     folder only to be committed;
//   - in the folder as a hidden ".pixharbor-XXXXXX.part" file, locked
//     (flock) for as long as it is in use and named by
//     renameat2(RENAME_NOREPLACE), or by link and unlink, or, where the file
//     system has neither, by creating the final name exclusively as an empty
//     placeholder and renaming the file over it;
//   - where the folder is known to have neither of those renames, a body of
//     at most kWrittenInPlaceBytes that was received elsewhere is written
//     under the final name, created exclusively, once it is complete.
// Every name is relative to the folder opened before (OpenFolder), so a
// folder renamed or replaced by a link meanwhile never receives a file.
// Every file of ours that gets a name (a hidden file, a placeholder, a body
// written under its final name) is recorded in the folder's ledger while it
// has it (OpenFolder::MarkCreating), so that what a kill leaves is removed
// by a later run and by nothing else.
// The destructor removes an uncommitted file.
class TemporaryFile {
 public:
  // The largest body that is written under its final name at once where the
  // file system cannot rename without replacing: a kill while it is written
  // can leave a part of it there.
  static constexpr std::uint64_t kWrittenInPlaceBytes = 256u << 10;

  enum class CommitResult {
    Done,          // the file now has the target name
    TargetExists,  // an entry of that name exists and was left as it is
    RefusedName,   // the file system does not take that name (exFAT, FAT,
                   // NTFS and SMB refuse some characters)
    Failed,        // any other failure; the file is still uncommitted
  };

  // Creates the file for the open `folder`, which the file keeps open,
  // with the permission bits 0666 as reduced by the file-creation mask.
  // Null when no file can be made there (or `folder` is null).
  static std::unique_ptr<TemporaryFile> Create(std::shared_ptr<OpenFolder> folder);
  // Always the hidden named kind in the folder, which Create falls back to.
  static std::unique_ptr<TemporaryFile> CreateNamed(std::shared_ptr<OpenFolder> folder);
  // The same for the folder `folder` names (which may end in "/"), opened
  // for this one file.
  static std::unique_ptr<TemporaryFile> Create(const std::string& folder);
  static std::unique_ptr<TemporaryFile> CreateNamed(const std::string& folder);

  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends all of `bytes`; false on any write failure (a full disk).  A
  // body received outside the folder moves into the folder when the
  // temporary folder is full.
  bool Append(std::string_view bytes);
  // Whether the file has a name of its own before it is committed.
  bool Named() const { return named_; }
  // Whether the file lies on the folder's file system (it does not while it
  // is received elsewhere).
  bool InFolder() const { return !staged_; }
  // Bytes appended so far.
  std::uint64_t Size() const { return size_; }
  // A path that opens this file for reading while it is uncommitted (its
  // descriptor in /proc where there is one, whatever its folder's name
  // leads to by now).
  const std::string& ReadPath() const { return readPath_; }
  // The open file, for comparisons.
  int Descriptor() const { return fd_.Get(); }

  // Gives the file the name `target`, which lies in the file's folder: the
  // folder's spelling (OpenFolder::Prefix) and a name, which is taken
  // relative to the open folder.  An entry of that name is never replaced,
  // not even when it appeared a moment ago.  Failed for a target spelt
  // from another folder.
  CommitResult CommitAs(const std::string& target);

 private:
  TemporaryFile(FileDescriptor fd, std::string readPath, std::string name, std::shared_ptr<OpenFolder> folder,
                bool named, bool staged);
  // Wraps an unnamed file; null (and `fd` closed) when /proc cannot reach it.
  static std::unique_ptr<TemporaryFile> Unnamed(FileDescriptor fd, const std::shared_ptr<OpenFolder>& folder,
                                                bool staged);
  static std::string ReadPathOf(int fd, const OpenFolder& folder, const std::string& name);
  // Copies the file into a hidden named file in the folder and goes on as
  // that one; false when that cannot be made or written.
  bool BecomeNamed();
  CommitResult CommitOverPlaceholder(const std::string& target);
  CommitResult CommitByWriting(const std::string& target);
  // The file has its final name: it is no longer ours to remove.
  void Committed();

  FileDescriptor fd_;
  std::string readPath_;
  std::string name_;  // in the folder, while named
  std::shared_ptr<OpenFolder> folder_;
  bool named_;
  bool staged_;
  bool committed_ = false;
  std::uint64_t size_ = 0;
  int mark_ = -1;  // the named file's record in the folder's ledger
};

}  // namespace pixharbor
