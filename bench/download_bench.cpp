// Download figures: the time per address of a run of 200 small pictures
// from one local HTTPS host beyond the program's fixed pauses, side by side
// with wget on the same list, and the peak memory while a 300 MiB picture
// and a body over the 512 MiB bound are downloaded.
//
//   bench_download            all figures
//   bench_download --child FOLDER ADDRESS
//                             one download in this process (used for the
//                             memory figures: its peak is measured alone)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "download/single_download.h"
#include "platform/connection_cache.h"
#include "platform/http_send.h"
#include "platform/picture_loader.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_pictures.h"
#include "test_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using pixharbor::test::TempDir;
using pixharbor::test::TestServer;

constexpr int kPictures = 200;
constexpr std::chrono::milliseconds kPause(10);
// A kept picture pauses twice in the single download; the batch run adds
// two more pauses per address.
constexpr double kDownloadPausesMs = 20.0;
constexpr double kRunPausesMs = 40.0;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double Mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The picture test as the window makes it: the picture it loads is kept
// until the next test.
pixharbor::PixbufPtr shownPicture;
bool CheckImage(const std::string& path, const std::string& name) {
  return pixharbor::LoadsAsPicture(path, name, &shownPicture);
}

struct RunFigures {
  std::vector<double> perAddressMs;
  int kept = 0;
};

RunFigures RunOnce(const std::vector<std::string>& addresses, std::chrono::milliseconds pause) {
  TempDir folder;
  pixharbor::ConnectionCache cache;
  RunFigures figures;
  for (const std::string& address : addresses) {
    std::unique_ptr<pixharbor::HttpSend> client;
    const auto start = Clock::now();
    const pixharbor::DownloadResult result =
        pixharbor::DownloadPicture(folder.Folder(), address, client, &cache, &CheckImage, pause);
    figures.perAddressMs.push_back(Milliseconds(Clock::now() - start));
    if (result.downloadOk) ++figures.kept;
  }
  return figures;
}

// Wall time of `wget -i` over the list, or a negative figure when wget
// cannot be run.
double WgetOnceMs(const std::string& listFile) {
  TempDir folder;
  const std::string command = "wget -q --no-config --ca-certificate='" + pixharbor::test::TestCaFile() + "' -P '" +
                              folder.Path().string() + "' -i '" + listFile + "'";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = Milliseconds(Clock::now() - start);
  if (status != 0) return -1.0;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  if (files != static_cast<std::size_t>(kPictures)) return -1.0;
  return elapsed;
}

void TimeRuns() {
  TestServer server;
  std::vector<std::string> addresses;
  std::size_t bytes = 0;
  for (int i = 0; i < kPictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/pictures/photo%03d.jpg", i);
    std::string picture = pixharbor::test::EncodedPicture("jpeg", 64, 48, i);
    bytes += picture.size();
    server.ServeBytes(name, std::move(picture), "image/jpeg");
    addresses.push_back(server.Url(name));
  }
  std::printf("run of %d pictures (%zu bytes on average) from one local HTTPS host, shared connection cache\n",
              kPictures, bytes / kPictures);

  // A first run warms the caches of the file system and the decoders.
  RunOnce(addresses, std::chrono::milliseconds(0));
  server.ClearRequests();

  const RunFigures withPauses = RunOnce(addresses, kPause);
  std::vector<double> beyond;
  for (double ms : withPauses.perAddressMs) beyond.push_back(ms - kDownloadPausesMs);
  std::printf(
      "  with the pauses:    median %.2f ms an address (%.0f ms of them pauses), %.3f ms beyond them "
      "(mean %.3f); %d of %d kept; %zu connection(s)\n",
      Median(withPauses.perAddressMs), kDownloadPausesMs, Median(beyond), Mean(beyond), withPauses.kept, kPictures,
      server.ConnectionCount());

  std::vector<double> noPauseMedians;
  std::vector<double> noPauseMeans;
  for (int round = 0; round < 3; ++round) {
    const RunFigures noPauses = RunOnce(addresses, std::chrono::milliseconds(0));
    noPauseMedians.push_back(Median(noPauses.perAddressMs));
    noPauseMeans.push_back(Mean(noPauses.perAddressMs));
  }
  const double ours = Median(noPauseMedians);
  const double oursMean = Median(noPauseMeans);
  std::printf("  pauses set to zero: median %.3f ms an address (mean %.3f), median of 3 runs\n", ours, oursMean);
  std::printf("  a full batch run would take %.2f ms an address: %.0f ms of pauses + %.3f ms\n", kRunPausesMs + ours,
              kRunPausesMs, ours);

  const std::string listFile = (std::filesystem::temp_directory_path() / "pixharbor-bench-list.txt").string();
  {
    std::ofstream list(listFile);
    for (const std::string& address : addresses) list << address << '\n';
  }
  std::vector<double> wgetRuns;
  for (int round = 0; round < 3; ++round) {
    const double ms = WgetOnceMs(listFile);
    if (ms < 0) break;
    wgetRuns.push_back(ms / kPictures);
  }
  std::filesystem::remove(listFile);
  if (wgetRuns.empty()) {
    std::printf("  wget -i: not measured (wget missing or failed)\n");
  } else {
    const double wget = Median(wgetRuns);
    std::printf("  wget -i on the same list: %.3f ms an address (whole run / %d, median of %zu runs)\n", wget,
                kPictures, wgetRuns.size());
    std::printf("  ratio ours (mean) / wget: %.2f   goal: beyond the pauses <= 5 ms and ratio <= 1.5\n",
                oursMean / wget);
  }
}

// Peak resident memory of one download in a process of its own, in MiB;
// negative when the child failed.
double ChildPeakMiB(const std::string& folder, const std::string& address, std::string* outcome) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string child = "--child";
  std::vector<char*> argv = {self.data(), child.data(), const_cast<char*>(folder.c_str()),
                             const_cast<char*>(address.c_str()), nullptr};
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return -1;
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string::npos) return -1;
  const long peakKiB = std::strtol(text.c_str(), nullptr, 10);
  *outcome = text.substr(lineEnd + 1);
  while (!outcome->empty() && outcome->back() == '\n') outcome->pop_back();
  return peakKiB < 0 ? -1 : static_cast<double>(peakKiB) / 1024.0;
}

void MeasureMemory() {
  TestServer server;
  const std::uint32_t width = 6400;
  const std::uint32_t height = 6144;
  std::string big = pixharbor::test::DeepColourPng(width, height);
  const double bigMiB = static_cast<double>(big.size()) / (1 << 20);
  server.ServeBytes("/big/photo.png", std::move(big), "image/png");
  server.ServeBytes("/small/photo.jpg", pixharbor::test::EncodedPicture("jpeg", 64, 48), "image/jpeg");
  server.ServeLargeBody("/huge/photo.jpg", pixharbor::kMaxPictureBodyBytes + (64u << 20), true);

  const double decodeMiB = static_cast<double>(width) * height * 4 / (1 << 20);
  struct Row {
    const char* label;
    std::string path;
    double goalMiB;
  };
  const Row rows[] = {
      {"small picture (the fixed cost of libraries and TLS)", "/small/photo.jpg", 64},
      {"300 MiB picture body, 16-bit RGBA 6400 x 6144 (39.3 MP)", "/big/photo.png", 64 + decodeMiB},
      {"body over 512 MiB (576 MiB, no announced length)", "/huge/photo.jpg", 64},
  };
  std::printf("peak memory (RSS) of one download with its picture test, each in a process of its own\n");
  std::printf("  the 300 MiB body is %.1f MiB; decoding it needs %.1f MiB for the picture\n", bigMiB, decodeMiB);
  for (const Row& row : rows) {
    TempDir folder;
    std::string outcome;
    const double peak = ChildPeakMiB(folder.Folder(), server.Url(row.path), &outcome);
    if (peak < 0) {
      std::printf("  %-58s failed\n", row.label);
      continue;
    }
    std::printf("  %-58s peak %7.1f MiB (goal under %.1f) -> %s\n", row.label, peak, row.goalMiB, outcome.c_str());
  }
}

int Child(const std::string& folder, const std::string& address) {
  std::unique_ptr<pixharbor::HttpSend> client;
  const auto start = Clock::now();
  const pixharbor::DownloadResult result =
      pixharbor::DownloadPicture(folder, address, client, nullptr, &CheckImage, std::chrono::milliseconds(0));
  const double ms = Milliseconds(Clock::now() - start);
  const char* handBack = result.handBack == pixharbor::DownloadResult::HandBack::Path    ? "path"
                         : result.handBack == pixharbor::DownloadResult::HandBack::Empty ? "empty"
                                                                                         : "unchanged";
  // The high-water mark of this process's own memory: the rusage figure
  // of a spawned child would include its parent's, inherited at exec.
  long peakKiB = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peakKiB = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  std::printf("%ld\n%s, picture kept: %s, %.0f ms\n", peakKiB, handBack, result.downloadOk ? "yes" : "no", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3]);
  pixharbor::test::TrustTestCa();
  TimeRuns();
  MeasureMemory();
  return 0;
}
