// The system calls with which the file layer creates, names and removes the
// files of a download.  Every name is relative to an open folder, so a
// folder swapped for another by name during a run is never written to.
// Tests replace the calls to stand in for file systems that lack some of
// them.
#pragma once

#include <sys/types.h>

namespace pixharbor {

struct FileCalls {
  // openat
  int (*open)(int folder, const char* path, int flags, mode_t mode);
  // linkat, for naming an unnamed file through /proc
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  // linkat without flags, for a second name of a named file
  int (*link)(int fromFolder, const char* from, int toFolder, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  // renameat, which replaces
  int (*rename)(int fromFolder, const char* from, int toFolder, const char* to);
  // unlinkat of a file
  int (*unlink)(int folder, const char* path);
  // Closes the files made under a final name.
  int (*close)(int fd);
};

// The calls in use: the system's own unless replaced.
const FileCalls& CurrentFileCalls();

// The system's own calls.
const FileCalls& SystemFileCalls();

// Makes `calls` the calls in use (null: the system's own again).  What the
// file layer learnt about the folders with the previous calls is forgotten.
// `calls` must outlive its use.
void ReplaceFileCalls(const FileCalls* calls);

// Grows by one with every replacement, so that what was learnt with
// earlier calls can be told apart.
unsigned FileCallsGeneration();

}  // namespace pixharbor
