// Fetching ahead at the program's own bounds behind a slow first address:
// 24 bodies, made on the fly by four local servers, follow it.
// For two trials the figures are the most bytes the bodies ahead held at
// once (as the run counts them), the most the run's open temporary files
// took on disk (sampled), and what became of the first picture:
//   - large bodies: bodies of 511 MiB into a folder on the disk of the
//     system's temporary folder, the first address a small picture;
//   - small disks (tmpfs, needs root; left out otherwise), the first address
//     a valid picture of 300 MiB: 1 GiB with bodies of 511 MiB, and 512 MiB
//     with bodies of 50 MiB, where the disk runs out while bodies are held.
// The disk of the temporary folder needs about 1 GiB free.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "download/fetch_ahead.h"
#include "download/single_download.h"
#include "platform/files/open_folder.h"
#include "platform/net/http_send.h"
#include "platform/pictures/picture_loader.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tmpfs_mount.h"

namespace {

using pixharbor::bench::Clock;
namespace test = pixharbor::test;

constexpr int kBodies = 24;
constexpr double kMiB = 1 << 20;

// Bytes on disk of the regular files this process holds open on `device`,
// each file once however many descriptors it has.
std::uint64_t OpenFileBytes(dev_t device) {
  std::uint64_t bytes = 0;
  std::set<ino_t> seen;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  while (dirent* entry = ::readdir(fds)) {
    struct stat info {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device &&
        seen.insert(info.st_ino).second)
      bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
  }
  ::closedir(fds);
  return bytes;
}

struct Trial {
  std::uint64_t peakHeld = 0;
  std::uint64_t peakOnDisk = 0;
  bool firstKept = false;
  std::size_t firstRequests = 0;
  double seconds = 0;
};

Trial Run(const std::filesystem::path& folderPath, const std::string& firstPicture, std::uint64_t bodyBytes) {
  std::vector<std::unique_ptr<test::TestServer>> servers;
  for (int s = 0; s < 4; ++s) servers.push_back(std::make_unique<test::TestServer>(test::Transport::kHttp));
  std::atomic<std::size_t> firstRequests{0};
  test::TestServer& firstServer = *servers[0];
  firstServer.Handle("/first.png", [&](const httplib::Request&, httplib::Response& response) {
    // Slow the first time: the bodies behind it have 20 s to arrive.
    if (firstRequests++ == 0) firstServer.Pause(std::chrono::seconds(20));
    response.set_content(firstPicture, "image/png");
  });
  std::vector<std::string> addresses{firstServer.Url("/first.png")};
  for (int i = 0; i < kBodies; ++i) {
    test::TestServer& server = *servers[static_cast<std::size_t>(i % 4)];
    const std::string path = "/body" + std::to_string(i) + ".png";
    server.ServeLargeBody(path, bodyBytes);
    addresses.push_back(server.Url(path));
  }

  const std::string folderText = folderPath.string() + "/";
  struct stat folderInfo {};
  ::stat(folderPath.c_str(), &folderInfo);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> peakOnDisk{0};
  std::thread sampler([&] {
    while (!done) {
      const std::uint64_t now = OpenFileBytes(folderInfo.st_dev);
      if (now > peakOnDisk) peakOnDisk = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  const auto start = Clock::now();
  Trial trial;
  {
    const std::shared_ptr<pixharbor::OpenFolder> folder = pixharbor::OpenFolder::Open(folderText);
    pixharbor::FetchAhead ahead(addresses, folder, nullptr);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      std::unique_ptr<pixharbor::HttpSend> client;
      const pixharbor::DownloadResult result = pixharbor::SavePicture(
          folder, folderText, addresses[i], ahead.Take(i), client,
          [](const std::string& path, const std::string& name) { return pixharbor::LoadsAsPicture(path, name); },
          std::chrono::milliseconds(0));
      if (i == 0) trial.firstKept = result.downloadOk && result.path == folderText + "first.png";
    }
    trial.peakHeld = ahead.PeakHeldBytes();
  }
  trial.seconds = pixharbor::bench::Seconds(Clock::now() - start);
  done = true;
  sampler.join();
  trial.peakOnDisk = peakOnDisk;
  trial.firstRequests = firstRequests;
  return trial;
}

void Print(const char* name, const Trial& trial) {
  std::printf(
      "%-24s held ahead at most %llu bytes (%.1f MiB; bound 256 MiB), open temporary files at most %.1f MiB "
      "on disk, first picture %s (%zu requests for it), %.1f s\n",
      name, static_cast<unsigned long long>(trial.peakHeld), trial.peakHeld / kMiB, trial.peakOnDisk / kMiB,
      trial.firstKept ? "kept" : "LOST", trial.firstRequests, trial.seconds);
}

}  // namespace

int main() {
  {
    test::TempDir folder;
    Print("large bodies:", Run(folder.Path(), test::EncodedPicture("png", 64, 48), 511ull << 20));
  }
  // 16-bit RGBA stored without compression: 8 bytes a pixel, 300 MiB.
  const std::string first = test::DeepColourPng(6272, 6272);
  std::printf("(first picture of the small disks: %.1f MiB)\n", first.size() / kMiB);
  // On 1 GiB the first picture and the bound fit.  On 512 MiB they do not,
  // and bodies of 50 MiB fit the bound five at a time: the disk runs out
  // while they are held ahead.
  struct SmallDisk {
    const char* size;
    std::uint64_t bodyBytes;
    const char* name;
  };
  for (const SmallDisk& small : {SmallDisk{"1g", 511ull << 20, "1 GiB, 511 MiB bodies:"},
                                 SmallDisk{"512m", 50ull << 20, "512 MiB, 50 MiB bodies:"}}) {
    test::TempDir dir;
    test::TmpfsMount disk(dir.Path() / "disk", (std::string("size=") + small.size).c_str());
    if (!disk.Mounted()) {
      std::printf("small disks: left out: %s\n", disk.WhyNot().c_str());
      return 0;
    }
    Print(small.name, Run(dir.Path() / "disk", first, small.bodyBytes));
  }
  return 0;
}
