// A child process this program started, owned like a descriptor: the guard
// that holds it kills and reaps it when dropped, so that no worker outlives
// the program's interest in it or stays behind as a zombie.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>

namespace pixharbor {

class ChildProcess {
 public:
  // How a child ended, as wait4(2) told it.
  struct Ending {
    int status = 0;
    rusage usage{};
  };

  // Takes the child `pid` over; -1 holds none.
  explicit ChildProcess(pid_t pid = -1) : pid_(pid) {}
  ~ChildProcess() { KillAndReap(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  // The child's process id, or -1 when none is held.
  pid_t Id() const { return pid_; }
  bool Held() const { return pid_ > 0; }

  // Sends the child SIGKILL and waits for it; the guard holds none after.
  // How it ended (a child that had died already keeps its own ending), or
  // nothing when none was held or it could not be waited for.
  std::optional<Ending> KillAndReap();

 private:
  pid_t pid_;
};

}  // namespace pixharbor
