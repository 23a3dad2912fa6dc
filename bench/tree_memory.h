// The memory of this process and of every process below it (the picture
// workers), sampled from /proc on a thread of its own while a run goes on.
// Two figures: the sum over all processes seen of each one's peak resident
// size (VmHWM; an upper bound, as if every process had its peak at the same
// moment), and the most the processes held together at one sample (VmRSS).
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pixharbor::bench {

namespace tree_memory_detail {

// The whole text of a small /proc file; empty when it cannot be read.
inline std::string ReadProcFile(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "re")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

// `pid` and every process below it, from the children lists of all its
// threads (a child belongs to the thread that started it).
inline void CollectTree(pid_t pid, std::vector<pid_t>& out) {
  out.push_back(pid);
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* threads = ::opendir(task.c_str());
  if (threads == nullptr) return;
  std::vector<pid_t> children;
  while (const dirent* entry = ::readdir(threads)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string names = ReadProcFile(task + "/" + entry->d_name + "/children");
    const char* at = names.c_str();
    for (;;) {
      char* end = nullptr;
      const long child = std::strtol(at, &end, 10);
      if (end == at) break;
      children.push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  ::closedir(threads);
  for (pid_t child : children) CollectTree(child, out);
}

// A figure of /proc/PID/status in bytes; -1 when the process is gone.
inline long StatusField(const std::string& status, const char* key) {
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + std::strlen(key) + 1, nullptr, 10) * 1024;
}

}  // namespace tree_memory_detail

class TreeMemory {
 public:
  // Sets the peak of every process of the tree back to its present size
  // and starts sampling every `interval`.
  explicit TreeMemory(std::chrono::milliseconds interval = std::chrono::milliseconds(5)) : interval_(interval) {
    std::vector<pid_t> tree;
    tree_memory_detail::CollectTree(getpid(), tree);
    for (pid_t pid : tree) {
      // "5" resets the peak resident size (see proc(5), clear_refs).
      if (std::FILE* refs = std::fopen(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), "we")) {
        std::fputs("5", refs);
        std::fclose(refs);
      }
    }
    Sample();
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        std::this_thread::sleep_for(interval_);
        Sample();
      }
    });
  }
  ~TreeMemory() { Stop(); }
  TreeMemory(const TreeMemory&) = delete;
  TreeMemory& operator=(const TreeMemory&) = delete;

  // Ends the sampling after one last sample.
  void Stop() {
    if (!sampler_.joinable()) return;
    stop_.store(true);
    sampler_.join();
    Sample();
  }

  // In MiB: the sum of every process's peak; the most held at one sample;
  // the peak of this process alone; the number of other processes seen.
  double SumOfPeaksMiB() const {
    long total = 0;
    for (const auto& [pid, peak] : peaks_) total += peak;
    return Mebibytes(total);
  }
  double MostAtOnceMiB() const { return Mebibytes(mostAtOnce_); }
  double OwnPeakMiB() const {
    const auto own = peaks_.find(getpid());
    return own == peaks_.end() ? 0 : Mebibytes(own->second);
  }
  double OthersPeakMiB() const { return SumOfPeaksMiB() - OwnPeakMiB(); }
  std::size_t OtherProcesses() const { return peaks_.empty() ? 0 : peaks_.size() - 1; }

 private:
  static double Mebibytes(long bytes) { return static_cast<double>(bytes) / (1 << 20); }

  void Sample() {
    std::vector<pid_t> tree;
    tree_memory_detail::CollectTree(getpid(), tree);
    long together = 0;
    for (pid_t pid : tree) {
      const std::string status = tree_memory_detail::ReadProcFile("/proc/" + std::to_string(pid) + "/status");
      const long resident = tree_memory_detail::StatusField(status, "VmRSS:");
      const long peak = tree_memory_detail::StatusField(status, "VmHWM:");
      if (resident < 0 || peak < 0) continue;
      together += resident;
      long& kept = peaks_[pid];
      kept = std::max(kept, peak);
    }
    mostAtOnce_ = std::max(mostAtOnce_, together);
  }

  std::chrono::milliseconds interval_;
  std::atomic<bool> stop_{false};
  std::map<pid_t, long> peaks_;
  long mostAtOnce_ = 0;
  std::thread sampler_;
};

}  // namespace pixharbor::bench
