// Time from process start to the first drawn frame of the program's window,
// median of N runs (10 unless given), beside a minimal gtkmm window built the
// same way.  "bench_startup N cold" empties the kernel's file cache before
// each start (needs root), so that every library is read from the disk.
// Run on an X server (xvfb-run).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Writes the file cache back and drops it; false without the right to.
bool DropFileCache() {
  sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return static_cast<bool>(drop);
}

}  // namespace

int main(int argc, char** argv) {
  // The two programs take turns, so that whatever else the machine does
  // weighs on both alike.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const bool cold = argc > 2 && std::strcmp(argv[2], "cold") == 0;
  if (cold && !DropFileCache()) {
    std::fprintf(stderr, "bench_startup: a cold start needs the right to write /proc/sys/vm/drop_caches (root)\n");
    return 1;
  }
  if (!cold) {
    OneRun(STARTUP_REAL);  // warm the file cache
    OneRun(STARTUP_MINIMAL);
  }
  std::vector<double> real, minimal;
  for (int i = 0; i < runs; ++i) {
    if (cold) DropFileCache();
    real.push_back(OneRun(STARTUP_REAL));
    if (cold) DropFileCache();
    minimal.push_back(OneRun(STARTUP_MINIMAL));
  }
  const double a = Median(real);
  const double b = Median(minimal);
  std::printf(
      "start to first frame (%s file cache), median of %d: window %.1f ms, minimal gtkmm window %.1f ms, "
      "ratio %.2fx\n",
      cold ? "cold" : "warm", runs, a, b, a / b);
  return a > 0 && b > 0 ? 0 : 1;
}
