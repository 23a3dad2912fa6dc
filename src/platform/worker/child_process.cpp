// Ending a child process and collecting how it ended.
#include "platform/worker/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include "platform/files/retrying_io.h"

namespace pixharbor {

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    KillAndReap();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

std::optional<ChildProcess::Ending> ChildProcess::KillAndReap() {
  if (pid_ <= 0) return std::nullopt;
  // A child that has died already stays a zombie until it is waited for:
  // the signal does not change how it ended.
  ::kill(pid_, SIGKILL);
  Ending ending;
  const pid_t waited = RetryingInterrupted([&] { return ::wait4(pid_, &ending.status, 0, &ending.usage); });
  pid_ = -1;
  if (waited <= 0) return std::nullopt;
  return ending;
}

}  // namespace pixharbor
