// Entries of the output folder: whether a name is taken, sizes, making the
// folder, and the temporary file a download is received into before it is
// moved into place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pixharbor {

// True when `path` names an entry of any kind: file, folder, device, or a
// symbolic link, even one that leads nowhere (the link is not followed).
bool EntryExists(const std::string& path);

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

// A file being written in a folder that takes the place of a final name only
// when it is committed.  Until then no other entry is touched: the file is
// created exclusively, so a link planted in the folder is never followed.
// Where the file system allows it the file has no name at all until it is
// committed, so not even a killed process leaves anything behind; elsewhere
// it is a hidden ".pixharbor-XXXXXX.part" file.  The destructor removes an
// uncommitted file.
class TemporaryFile {
 public:
  enum class CommitResult {
    Done,          // the file now has the target name
    TargetExists,  // an entry of that name exists and was left as it is
    Failed,        // any other failure; the file is still uncommitted
  };

  // Creates the file in `folder` (which may end in "/"), with the permission
  // bits 0666 as reduced by the file-creation mask.  Null when no file can be
  // made there.
  static std::unique_ptr<TemporaryFile> Create(const std::string& folder);
  // Always the hidden named kind, which Create falls back to.
  static std::unique_ptr<TemporaryFile> CreateNamed(const std::string& folder);

  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends all of `bytes`; false on any write failure (a full disk).
  bool Append(std::string_view bytes);
  // Whether the file has a name of its own before it is committed.
  bool Named() const { return named_; }
  // Bytes appended so far.
  std::uint64_t Size() const { return size_; }
  // A path that opens this file for reading while it is uncommitted.
  const std::string& ReadPath() const { return readPath_; }
  // The open file, for comparisons.
  int Descriptor() const { return fd_; }

  // Gives the file the name `target` unless an entry of that name exists,
  // which is never replaced, not even when it appeared a moment ago.
  CommitResult CommitAs(const std::string& target);

 private:
  TemporaryFile(int fd, std::string readPath, bool named);

  int fd_;
  std::string readPath_;
  bool named_;
  bool committed_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace pixharbor
