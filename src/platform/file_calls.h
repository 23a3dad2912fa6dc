// The system calls with which the file layer creates, names and removes the
// files of a download.  Tests replace them to stand in for file systems that
// lack some of them.
#pragma once

#include <sys/types.h>

namespace pixharbor {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*link)(const char* from, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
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
