// Download figures: the time per address of a run of 200 small pictures
// from one local HTTPS host beyond the program's fixed pauses, side by side
// with wget on the same list; the same run onto an exFAT image mounted
// through FUSE (as a USB stick is), beside cp of the same files onto it,
// with the time a killed program could leave an empty file under a final
// name there; the cost of the peer check of a new connection and of the
// judgement of each hop before it goes out; and the peak
// memory while a 300 MiB picture and a body over the 512 MiB bound are
// downloaded.
//
//   bench_download            all figures
//   bench_download --guard    the judgement of each hop alone
//   bench_download --child FOLDER ADDRESS
//                             one download in this process (used for the
//                             memory figures: its peak is measured alone)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "download/single_download.h"
#include "loop_mount.h"
#include "platform/files/file_calls.h"
#include "platform/files/open_folder.h"
#include "platform/net/connection_cache.h"
#include "platform/net/http_send.h"
#include "platform/net/name_lookup.h"
#include "platform/net/peer_check.h"
#include "platform/pictures/picture_loader.h"
#include "process_memory.h"
#include "served_pictures.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_pictures.h"
#include "test_server.h"

extern char** environ;

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Mean;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
using pixharbor::bench::Us;
using pixharbor::test::TempDir;
using pixharbor::test::TestServer;

constexpr int kPictures = 200;
constexpr std::chrono::milliseconds kPause(10);
// A kept picture pauses twice in the single download; the batch run adds
// two more pauses per address.
constexpr double kDownloadPausesMs = 20.0;
constexpr double kRunPausesMs = 40.0;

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

// One run into a new folder inside `root` (the system's temporary folder
// when empty).
RunFigures RunOnce(const std::vector<std::string>& addresses, std::chrono::milliseconds pause,
                   const std::filesystem::path& root = {}) {
  std::unique_ptr<TempDir> made = root.empty() ? std::make_unique<TempDir>() : std::make_unique<TempDir>(root);
  const TempDir& folder = *made;
  pixharbor::ConnectionCache cache;
  RunFigures figures;
  // Opened once, as the batch run opens it.
  const std::shared_ptr<pixharbor::OpenFolder> opened = pixharbor::OpenFolder::Open(folder.Folder());
  for (const std::string& address : addresses) {
    std::unique_ptr<pixharbor::HttpSend> client;
    const auto start = Clock::now();
    const pixharbor::DownloadResult result =
        pixharbor::DownloadPicture(opened, folder.Folder(), address, client, &cache, &CheckImage, pause);
    figures.perAddressMs.push_back(Ms(Clock::now() - start));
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
  const double elapsed = Ms(Clock::now() - start);
  if (status != 0) return -1.0;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  if (files != static_cast<std::size_t>(kPictures)) return -1.0;
  return elapsed;
}

// The 200 pictures of the runs, by file name.
std::vector<std::pair<std::string, std::string>> Pictures() {
  std::vector<std::pair<std::string, std::string>> pictures;
  for (int i = 0; i < kPictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%03d.jpg", i);
    pictures.emplace_back(name, pixharbor::test::EncodedPicture("jpeg", 64, 48, i));
  }
  return pictures;
}

// The run's figures without pauses: the median over three runs of each
// run's median and mean per address.
struct NoPauseFigures {
  double median;
  double mean;
};
NoPauseFigures TimeWithoutPauses(const std::vector<std::string>& addresses, const std::filesystem::path& root) {
  std::vector<double> medians;
  std::vector<double> means;
  for (int round = 0; round < 3; ++round) {
    const RunFigures run = RunOnce(addresses, std::chrono::milliseconds(0), root);
    medians.push_back(Median(run.perAddressMs));
    means.push_back(Mean(run.perAddressMs));
  }
  return {Median(medians), Median(means)};
}

// ------------------------------------------------ the run onto exFAT

// Per picture, how long a file stood under its final name before it was
// complete: from the exclusive creation of the name to the close of the
// file written there, or to the rename over the placeholder.  Taken through
// the file layer's calls.
std::vector<double> inPlaceWindowsUs;
std::vector<double> placeholderWindowsUs;
// From the creation of the hidden file in the folder to the rename: a kill
// meanwhile leaves that file.
std::vector<double> hiddenWindowsUs;
Clock::time_point hiddenCreated;
Clock::time_point created;
int createdFd = -1;

int TimedOpen(int folder, const char* path, int flags, mode_t mode) {
  const int fd = ::openat(folder, path, flags, mode);
  const bool hidden = std::filesystem::path(path).filename().string().rfind(".pixharbor-", 0) == 0;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && fd >= 0 && hidden) hiddenCreated = Clock::now();
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && fd >= 0 && !hidden) {
    created = Clock::now();
    createdFd = fd;
  }
  return fd;
}
int TimedClose(int fd) {
  const int result = ::close(fd);
  if (fd == createdFd) {
    inPlaceWindowsUs.push_back(Us(Clock::now() - created));
    createdFd = -1;
  }
  return result;
}
int TimedRename(int fromFolder, const char* from, int toFolder, const char* to) {
  const int result = ::renameat(fromFolder, from, toFolder, to);
  if (result == 0) {
    // The placeholder's close was counted as a write in place: it was not.
    if (!inPlaceWindowsUs.empty()) inPlaceWindowsUs.pop_back();
    const auto now = Clock::now();
    placeholderWindowsUs.push_back(Us(now - created));
    hiddenWindowsUs.push_back(Us(now - hiddenCreated));
  }
  return result;
}

void PrintWindows(const char* what, const std::vector<double>& windowsUs) {
  if (windowsUs.empty()) return;
  std::printf("  %s: %.0f us a picture (median; max %.0f us; %zu pictures)\n", what, Median(windowsUs),
              *std::max_element(windowsUs.begin(), windowsUs.end()), windowsUs.size());
}

// Wall time of cp of the files in `source` into a new folder inside
// `root`, per file; negative when cp failed.
double CpPerFileMs(const std::filesystem::path& source, const std::filesystem::path& root) {
  TempDir target(root);
  const std::string command = "cp '" + source.string() + "'/* '" + target.Path().string() + "'/";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = Ms(Clock::now() - start);
  return status == 0 ? elapsed / kPictures : -1.0;
}

void TimeExfat(const std::vector<std::string>& addresses, const std::vector<std::string>& underLimitAddresses,
               const std::vector<std::string>& overLimitAddresses,
               const std::vector<std::pair<std::string, std::string>>& pictures, double localMean, double localMedian) {
  pixharbor::test::LoopMount exfat(pixharbor::test::ForeignFileSystem::kExfat, 256ull << 20);
  if (!exfat.Mounted()) {
    std::printf("onto exFAT: not measured (%s)\n", exfat.WhyNot().c_str());
    return;
  }
  std::printf("the same run onto a 256 MiB exFAT image (exfat-fuse over a loop device)\n");
  RunOnce(addresses, std::chrono::milliseconds(0), exfat.Path());

  const RunFigures withPauses = RunOnce(addresses, kPause, exfat.Path());
  std::vector<double> beyond;
  for (double ms : withPauses.perAddressMs) beyond.push_back(ms - kDownloadPausesMs);
  std::printf("  with the pauses:    median %.2f ms an address, %.3f ms beyond the pauses (mean %.3f); %d of %d kept\n",
              Median(withPauses.perAddressMs), Median(beyond), Mean(beyond), withPauses.kept, kPictures);
  const NoPauseFigures noPauses = TimeWithoutPauses(addresses, exfat.Path());
  std::printf("  pauses set to zero: median %.3f ms an address (mean %.3f), median of 3 runs\n", noPauses.median,
              noPauses.mean);

  TempDir source;
  for (const auto& [name, bytes] : pictures) pixharbor::test::WriteFile(source.Path() / name, bytes);
  std::vector<double> cpRuns;
  for (int round = 0; round < 3; ++round) {
    const double ms = CpPerFileMs(source.Path(), exfat.Path());
    if (ms < 0) break;
    cpRuns.push_back(ms);
  }
  if (cpRuns.empty()) {
    std::printf("  cp onto exFAT: not measured (cp failed)\n");
  } else {
    const double cp = Median(cpRuns);
    const double extra = noPauses.mean - localMean;
    const double extraMedian = noPauses.median - localMedian;
    std::printf("  cp of the same %d files onto exFAT: %.3f ms a file (median of %zu runs)\n", kPictures, cp,
                cpRuns.size());
    std::printf(
        "  exFAT beyond the ordinary file system, pauses set to zero: %.3f ms an address by the means, %.3f by the "
        "medians; ratio to cp's time a file: %.2f by the means, %.2f by the medians   goal: <= 1.5\n",
        extra, extraMedian, extra / cp, extraMedian / cp);
  }

  // The windows of the last ways of naming a file, which exFAT needs: the
  // 200 small pictures, and a few just under and just over the largest that
  // is written in place (256 KiB).
  static const pixharbor::FileCalls timed = [] {
    pixharbor::FileCalls calls = pixharbor::SystemFileCalls();
    calls.open = &TimedOpen;
    calls.close = &TimedClose;
    calls.rename = &TimedRename;
    return calls;
  }();
  pixharbor::ReplaceFileCalls(&timed);
  std::printf("  a kill could leave under a final name, on exFAT:\n");
  struct Sample {
    const char* label;
    const std::vector<std::string>* addresses;
  };
  const Sample samples[] = {
      {"the 200 small pictures", &addresses},
      {"10 pictures of 244 KiB", &underLimitAddresses},
      {"10 pictures of 264 KiB", &overLimitAddresses},
  };
  for (const Sample& sample : samples) {
    inPlaceWindowsUs.clear();
    placeholderWindowsUs.clear();
    hiddenWindowsUs.clear();
    RunOnce(*sample.addresses, std::chrono::milliseconds(0), exfat.Path());
    std::printf("   %s (in a new folder each):\n", sample.label);
    PrintWindows("  a part of the picture, written in place", inPlaceWindowsUs);
    PrintWindows("  an empty placeholder, before the rename over it", placeholderWindowsUs);
    PrintWindows("  (and a hidden .part file, from its creation to that rename)", hiddenWindowsUs);
  }
  pixharbor::ReplaceFileCalls(nullptr);
}

void TimeRuns() {
  TestServer server;
  std::vector<std::string> addresses;
  std::size_t bytes = 0;
  const auto pictures = Pictures();
  for (const auto& [name, picture] : pictures) {
    const std::string path = "/pictures/" + name;
    bytes += picture.size();
    server.ServeBytes(path, picture, "image/jpeg");
    addresses.push_back(server.Url(path));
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

  const NoPauseFigures noPauses = TimeWithoutPauses(addresses, {});
  const double ours = noPauses.median;
  const double oursMean = noPauses.mean;
  std::printf("  pauses set to zero: median %.3f ms an address (mean %.3f), median of 3 runs\n", ours, oursMean);
  std::printf("  a full batch run would take %.2f ms an address: %.0f ms of pauses + %.3f ms\n", kRunPausesMs + ours,
              kRunPausesMs, ours);

  const std::string listFile = (std::filesystem::temp_directory_path() / "pixharbor-bench-list.txt").string();
  pixharbor::test::WriteAddressList(listFile, addresses);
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

  // Pictures just under and just over the largest that is written in place.
  std::vector<std::string> underLimitAddresses;
  std::vector<std::string> overLimitAddresses;
  for (int i = 0; i < 10; ++i) {
    const std::string near = "/near/photo" + std::to_string(i) + ".png";
    const std::string over = "/over/photo" + std::to_string(i) + ".png";
    server.ServeBytes(near, pixharbor::test::StoredPng(500, 500, i), "image/png");
    server.ServeBytes(over, pixharbor::test::StoredPng(520, 520, i), "image/png");
    underLimitAddresses.push_back(server.Url(near));
    overLimitAddresses.push_back(server.Url(over));
  }
  TimeExfat(addresses, underLimitAddresses, overLimitAddresses, pictures, oursMean, ours);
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
  const double ms = Ms(Clock::now() - start);
  const char* handBack = result.handBack == pixharbor::DownloadResult::HandBack::Path    ? "path"
                         : result.handBack == pixharbor::DownloadResult::HandBack::Empty ? "empty"
                                                                                         : "unchanged";
  // The high-water mark of this process's own memory: the rusage figure
  // of a spawned child would include its parent's, inherited at exec.
  const long peakBytes = pixharbor::test::StatusBytes("VmHWM");
  const long peakKiB = peakBytes < 0 ? -1 : peakBytes / 1024;
  std::printf("%ld\n%s, picture kept: %s, %.0f ms\n", peakKiB, handBack, result.downloadOk ? "yes" : "no", ms);
  return 0;
}

}  // namespace

// The peer check that each new connection passes before it is made, alone:
// a picture fetched over a reused connection does not pass it at all.
void TimeAddressCheck() {
  const char* texts[] = {"8.8.8.8",      "10.1.2.3",         "192.168.1.1", "203.0.113.7", "2a00:1450:4001:80b::200e",
                         "fd12:3456::1", "::ffff:127.0.0.1", "fe80::1"};
  std::vector<sockaddr_storage> addresses;
  for (const char* text : texts) {
    sockaddr_storage address{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr) == 1) {
      address.ss_family = AF_INET;
    } else if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr) == 1) {
      address.ss_family = AF_INET6;
    }
    addresses.push_back(address);
  }
  pixharbor::SetSearchHostPlace(pixharbor::SearchHostPlace::Public);
  pixharbor::PeerCheck check(pixharbor::PeerRule::PageAddress);
  constexpr int kRounds = 200000;
  std::vector<double> nsPerCheck;
  std::size_t allowed = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      for (const sockaddr_storage& address : addresses) {
        const socklen_t length = address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        allowed += check.AllowsPeer(reinterpret_cast<const sockaddr*>(&address), length) ? 1 : 0;
      }
    }
    nsPerCheck.push_back(Ms(Clock::now() - start) * 1e6 / (kRounds * addresses.size()));
  }
  pixharbor::SetSearchHostPlace(pixharbor::SearchHostPlace::Unknown);
  std::printf("peer check of a new connection (8 addresses, 5 of them private, public search host)\n");
  std::printf("  %.1f ns a connection (median of 5 runs of %d); %zu of %zu allowed in each run\n", Median(nsPerCheck),
              kRounds * static_cast<int>(addresses.size()), allowed / 5, static_cast<std::size_t>(kRounds) * 8);
}

// The judgement of each hop before anything goes out for it, in the run of
// the 200 pictures without pauses: before any search (no hop is judged),
// and for a public search host (the local host counted public) with the
// host as a literal address and as a name, looked up through the system's
// resolver where the hosts file gives this machine's name 127.0.0.1.  And
// the judgement alone: a literal, and a hosts-file name with its look-up.
void TimeHopGuard() {
  // Plain http, so that the name needs no certificate of its own.
  TestServer server(pixharbor::test::Transport::kHttp);
  std::vector<std::string> literal;
  std::vector<std::string> named;
  char machine[256] = {};
  ::gethostname(machine, sizeof machine - 1);
  const std::string name = machine;
  const std::vector<std::string> nameAddresses = pixharbor::AddressesOfName(name);
  const bool nameUsable = !name.empty() && nameAddresses == std::vector<std::string>{"127.0.0.1"};
  for (const auto& [file, picture] : Pictures()) {
    const std::string path = "/pictures/" + file;
    server.ServeBytes(path, picture, "image/jpeg");
    literal.push_back(server.Url(path));
    named.push_back("http://" + name + ":" + std::to_string(server.Port()) + path);
  }
  std::printf(
      "the judgement of each hop before it goes out (run of %d pictures over http from one local host, pauses set to "
      "zero)\n",
      kPictures);
  RunOnce(literal, std::chrono::milliseconds(0));
  const NoPauseFigures unjudged = TimeWithoutPauses(literal, {});
  pixharbor::SetSearchHostPlace(pixharbor::SearchHostPlace::Public);
  pixharbor::SetPublicAddressesForTesting({"127.0.0.1"});
  const NoPauseFigures judged = TimeWithoutPauses(literal, {});
  std::printf("  no search yet, nothing judged:     median %.3f ms an address (mean %.3f)\n", unjudged.median,
              unjudged.mean);
  std::printf("  public search host, literal host:  median %.3f ms an address (mean %.3f)\n", judged.median,
              judged.mean);
  if (nameUsable) {
    const RunFigures check = RunOnce(named, std::chrono::milliseconds(0));
    const NoPauseFigures byName = TimeWithoutPauses(named, {});
    std::printf(
        "  public search host, host %s from the hosts file: median %.3f ms an address (mean %.3f); %d of %d kept\n",
        name.c_str(), byName.median, byName.mean, check.kept, kPictures);
  } else {
    std::printf("  by name: not measured (the hosts file does not give %s as 127.0.0.1 alone)\n", name.c_str());
  }

  constexpr int kRounds = 20000;
  std::vector<double> literalUs;
  std::vector<double> nameUs;
  const std::string literalAddress = literal.front();
  const std::string namedAddress = named.front();
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      pixharbor::PeerCheck check(pixharbor::PeerRule::PageAddress);
      (void)check.JudgeHop(literalAddress, false);
    }
    literalUs.push_back(Us(Clock::now() - start) / kRounds);
    if (!nameUsable) continue;
    start = Clock::now();
    for (int i = 0; i < kRounds / 10; ++i) {
      pixharbor::PeerCheck check(pixharbor::PeerRule::PageAddress);
      if (check.JudgeHop(namedAddress, false) == pixharbor::PeerCheck::HopVerdict::NeedsAddresses)
        (void)check.JudgeAddresses(pixharbor::AddressesOfName(check.HopName()));
    }
    nameUs.push_back(Us(Clock::now() - start) / (kRounds / 10));
  }
  std::printf("  the judgement alone: %.2f us a literal host", Median(literalUs));
  if (nameUsable) std::printf(", %.2f us a hosts-file name with its look-up", Median(nameUs));
  std::printf(" (median of 5 runs)\n");
  pixharbor::SetSearchHostPlace(pixharbor::SearchHostPlace::Unknown);
  pixharbor::SetPublicAddressesForTesting({});
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3]);
  pixharbor::test::TrustTestCa();
  if (argc == 2 && std::string(argv[1]) == "--guard") {
    TimeHopGuard();
    return 0;
  }
  TimeRuns();
  TimeAddressCheck();
  TimeHopGuard();
  MeasureMemory();
  return 0;
}
