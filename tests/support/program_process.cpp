/*
 * Starts a program with posix_spawn under an altered copy of the caller's environment, follows it
 * until it ends, and reads the processor time of child processes from /proc. The process id, the
 * exit flag and the raw status are shared state: Running() reaps the process without blocking and
 * records its status, WaitForExit() polls Running() and turns that status into a number, and the
 * destructor kills and reaps what has not been reaped yet. Busy children are found by comparing
 * two successive samples of their times.
 */
#include "program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
    std::string stat;
    try {
      std::ifstream file(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      // The process ended between the opening and the reading: the read
      // fails with ESRCH, which the stream reports by throwing.
      continue;
    }
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last one: "12 (a) b) S 7" gives state S and parent 7.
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
    // A child counts only when it is in both samples, so one that has just started is judged from
    // the next sample on.
    for (const auto& [pid, ticks] : now)
      for (const auto& [earlierPid, earlierTicks] : before)
        if (pid == earlierPid && ticks > earlierTicks) return true;
    before = now;
  }
  return false;
}

ProgramProcess::ProgramProcess(const char* path, const EnvironmentChanges& changes)
    : ProgramProcess(path, changes, std::string()) {}

ProgramProcess::ProgramProcess(const char* path, const EnvironmentChanges& changes, const std::string& errorFile) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  // The default comes first, so that an entry in `changes` for the same name replaces it.
  EnvironmentChanges all{{"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus}};
  all.insert(all.end(), changes.begin(), changes.end());
  for (const auto& [name, value] : all) {
    // Comparing the "=" too keeps PATH from removing PATH_X.
    std::erase_if(variables, [&name](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
    if (value) variables.push_back(name + "=" + *value);
  }
  // These pointers lead into `variables`, which must not change until posix_spawn has returned.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid_, path, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
  // Once reaped, the process id may belong to another process, so it is no longer signalled.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ProgramProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
  exited_ = true;
  return false;
}

int ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    // The time-out leaves the process running; a later call can wait again.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exited_) return -1;
  // An end by signal is reported as shells do: SIGKILL, 9, gives 137.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

}  // namespace pixharbor
