// The subfolders of a folder, listed in a child process of their own: a
// folder on a mount whose server has stopped answering may hold a call for
// minutes, and on Linux a thread held in such a call keeps the whole
// program, its window included, from ending.  A held child holds nothing
// of the program's but its end of a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

// The subfolders of a folder, as far as they were read.
struct FolderListing {
  // Names of subfolders (links to folders count), sorted bytewise.
  std::vector<std::string> names;
  // Every entry of the folder was read within the bounds.  A missing or
  // unreadable folder is complete and has no names.
  bool complete = false;
};

// The subfolders of `folder` ("" is the current folder), without hidden
// ones unless `hidden`, and only names that are valid UTF-8 without
// control codes, reading at
// most `maxEntriesRead` entries and stopping at `deadline`.  A listing cut
// short has no names.
FolderListing ListSubfolders(const std::string& folder, bool hidden, std::size_t maxEntriesRead,
                             std::chrono::steady_clock::time_point deadline);

// A listing under way in a child process.
struct ListingProcess {
  pid_t pid = -1;   // -1 when none could be started
  int output = -1;  // read end of the pipe the child writes its answer into
};

// Starts ListSubfolders in a child process that keeps no descriptor of the
// program but the pipe.  The caller reads `output` to its end, closes it and
// reaps the child.  A leading "~" of `folder` is the home folder.
ListingProcess StartListingProcess(const std::string& folder, bool hidden, std::size_t maxEntriesRead,
                                   std::chrono::steady_clock::time_point deadline);

// Ends the listing process `process` at once (SIGKILL), unless none was
// started; the caller still reaps it.  A child held in a call of a hung
// mount ends once the call returns.
void KillListingProcess(const ListingProcess& process);

// The listing from what a listing process wrote; a short or damaged answer
// is a listing cut short.
FolderListing ReadListing(std::string_view answer);

}  // namespace pixharbor
