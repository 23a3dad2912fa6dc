// The program started as a process of its own, for tests that need its
// real exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pixharbor {

// Processor time (user and system, in clock ticks) of each running child
// of `parent`, by process id.
std::vector<std::pair<pid_t, long long>> ChildrenTime(pid_t parent);

// Waits until a child of `parent` is using the processor: its time grows
// over a tenth of a second.  False on time-out.
bool WaitForBusyChild(pid_t parent, std::chrono::milliseconds timeout);

class ProgramProcess {
 public:
  explicit ProgramProcess(const char* path);
  // With its standard error written into the file `errorFile` (made anew).
  ProgramProcess(const char* path, const std::string& errorFile);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The exit status once the process has ended within the time, or -1.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Waits until a child of the program (the picture worker) is using the
  // processor.  False on time-out.
  bool WaitForBusyChild(std::chrono::milliseconds timeout) const { return pixharbor::WaitForBusyChild(pid_, timeout); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace pixharbor
