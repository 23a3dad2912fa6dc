// Time from process start to the first drawn frame of the program's window,
// median of N runs (10 unless given), beside a minimal gtkmm window built the
// same way.
// Run on an X server (xvfb-run).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"

extern char** environ;

namespace {

using pixharbor::bench::Median;
using pixharbor::bench::MonotonicNs;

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
  const long long start = MonotonicNs();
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

}  // namespace

int main(int argc, char** argv) {
  // The two programs take turns, so that whatever else the machine does
  // weighs on both alike.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  OneRun(STARTUP_REAL);  // warm the file cache
  OneRun(STARTUP_MINIMAL);
  std::vector<double> real, minimal;
  for (int i = 0; i < runs; ++i) {
    real.push_back(OneRun(STARTUP_REAL));
    minimal.push_back(OneRun(STARTUP_MINIMAL));
  }
  const double a = Median(real);
  const double b = Median(minimal);
  std::printf("start to first frame, median of %d: window %.1f ms, minimal gtkmm window %.1f ms, ratio %.2fx\n", runs,
              a, b, a / b);
  return a > 0 && b > 0 ? 0 : 1;
}
