// Time from process start to the first drawn frame of the program's window,
// median of 10 runs, beside a minimal gtkmm window built the same way.
// Run on an X server (xvfb-run).
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Milliseconds from spawning `path` to the frame time it prints; -1 on error.
double OneRun(const char* path) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid = 0;
  const long long start = NowNs();
  const int rc = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) return -1;
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  if (text.empty()) return -1;
  return (std::stoll(text) - start) / 1e6;
}

double Median(const char* path, int runs) {
  std::vector<double> times;
  OneRun(path);  // warm the file cache
  for (int i = 0; i < runs; ++i) times.push_back(OneRun(path));
  std::sort(times.begin(), times.end());
  return (times[runs / 2 - 1] + times[runs / 2]) / 2;
}

}  // namespace

int main() {
  const double real = Median(STARTUP_REAL, 10);
  const double minimal = Median(STARTUP_MINIMAL, 10);
  std::printf("start to first frame, median of 10: window %.1f ms, minimal gtkmm window %.1f ms, ratio %.2fx\n",
              real, minimal, real / minimal);
  return real > 0 && minimal > 0 ? 0 : 1;
}
