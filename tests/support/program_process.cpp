#include "program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace pixharbor {

std::vector<std::pair<pid_t, long long>> ChildrenTime(pid_t parent) {
  std::vector<std::pair<pid_t, long long>> children;
  std::error_code error;
  // Processes come and go while /proc is listed: the listing must not throw
  // when one goes between two steps, so it is walked with error codes.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) continue;
    // After the name: state, parent, nine more fields, then the user and
    // system times.
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    long long parentId = 0, skip = 0, user = 0, system = 0;
    fields >> state >> parentId;
    for (int i = 0; i < 9; ++i) fields >> skip;
    fields >> user >> system;
    if (fields && parentId == parent && state != "Z") children.emplace_back(std::stoi(name), user + system);
  }
  return children;
}

bool WaitForBusyChild(pid_t parent, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  auto before = ChildrenTime(parent);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = ChildrenTime(parent);
    for (const auto& [pid, ticks] : now)
      for (const auto& [earlierPid, earlierTicks] : before)
        if (pid == earlierPid && ticks > earlierTicks) return true;
    before = now;
  }
  return false;
}

ProgramProcess::ProgramProcess(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  if (posix_spawn(&pid_, path, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
}

ProgramProcess::ProgramProcess(const char* path, const std::string& errorFile) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, path, &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace pixharbor
