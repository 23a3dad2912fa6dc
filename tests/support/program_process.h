// The program started as a process of its own, for tests that need its
// real exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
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

// Variables to set (with a value) or to take out (without one) in a
// program's environment.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The session bus address a program is started with unless a test names
// one: a path where no bus listens.  Without a bus each start is a program
// of its own, whatever session the test runs in; on one, a start would hand
// over to any program of the same id already there, be it another test's or
// the user's own.
inline constexpr const char* kNoSessionBus = "unix:path=/dev/null";

class ProgramProcess {
 public:
  // The program with the test's environment, without a session bus
  // (kNoSessionBus), and `changes` made to that.
  explicit ProgramProcess(const char* path, const EnvironmentChanges& changes = {});
  // The same, with its standard error written into the file `errorFile`
  // (made anew).
  ProgramProcess(const char* path, const EnvironmentChanges& changes, const std::string& errorFile);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // The exit status once the process has ended within the time, or -1.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool Started() const { return pid_ > 0; }
  // Whether it has not ended yet.
  bool Running();
  pid_t Pid() const { return pid_; }

  // Waits until a child of the program (the picture worker) is using the
  // processor.  False on time-out.
  bool WaitForBusyChild(std::chrono::milliseconds timeout) const { return pixharbor::WaitForBusyChild(pid_, timeout); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace pixharbor
