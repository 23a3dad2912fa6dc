// Picture-test figures:
//  - the cost per small picture of the test in the worker process beside
//    the same test in this process (the test before it had a worker);
//  - the longest time the calling thread (the window's, in the program) is
//    kept from its wait context during a long decode, and the time
//    from the user's leaving to the test's end;
//  - the hostile files that were found to stall the old test, and how long
//    the test takes to refuse them now;
//  - the memory of the window after a run of three 256 MP pictures through
//    CheckImage, beside the old in-process test that kept the whole picture.
// Needs an X display (Xvfb) for the window figures.
//   bench_picture
#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "platform/pictures/jpeg_decode.h"
#include "platform/pictures/jpeg_scans.h"
#include "platform/pictures/picture_loader.h"
#include "platform/waits/wait_context.h"
#include "platform/worker/picture_worker.h"
#include "process_memory.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace {

using pixharbor::PictureWorker;
using pixharbor::PictureWorkerLimits;
using pixharbor::PixbufPtr;
using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
using pixharbor::test::Mebibytes;
using pixharbor::test::StatusBytes;
using pixharbor::test::TempDir;
using pixharbor::test::WriteFile;

// Like the window's held input: woken at most every 10 ms; records the
// longest stretch between two wake-ups.
class GapObserver : public pixharbor::WaitContext {
 public:
  void Started() override { last = Clock::now(); }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  void Wake() override {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
    ++wakes;
    if (leaveAt != Clock::time_point{} && now >= leaveAt && leftAt == Clock::time_point{}) leftAt = now;
  }
  void Finished() override {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, now - last);
  }
  bool Abandoned() const override { return leftAt != Clock::time_point{}; }

  Clock::time_point last;
  Clock::duration longest{};
  long wakes = 0;
  Clock::time_point leaveAt;
  Clock::time_point leftAt;
};

// `jpeg` with its smallest scan repeated until the file has `scans` scans:
// the shape of the hostile file, which libjpeg decodes (with warnings) scan
// by scan, each a pass over all coefficients.
std::string WithScansRepeated(const std::string& jpeg, int scans) {
  const std::size_t end = jpeg.size() - 2;  // the end marker
  std::vector<std::size_t> starts;
  for (std::size_t at = jpeg.find("\xFF\xDA"); at != std::string::npos; at = jpeg.find("\xFF\xDA", at + 2))
    starts.push_back(at);
  starts.push_back(end);
  std::string smallest;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::string scan = jpeg.substr(starts[i], starts[i + 1] - starts[i]);
    if (smallest.empty() || scan.size() < smallest.size()) smallest = scan;
  }
  std::string out = jpeg.substr(0, end);
  for (std::size_t i = starts.size() - 1; i < static_cast<std::size_t>(scans); ++i) out += smallest;
  return out + "\xFF\xD9";
}

void SmallPictureCost(TempDir& dir) {
  std::printf("Cost per small picture (40 x 30), median of 5 rounds of 400 tests:\n");
  struct Kind {
    const char* label;
    std::string bytes;
    const char* name;
  };
  const Kind kinds[] = {
      {"jpeg", pixharbor::test::EncodedPicture("jpeg", 40, 30), "a.jpg"},
      {"png", pixharbor::test::EncodedPicture("png", 40, 30), "a.png"},
  };
  PictureWorker worker;
  for (const Kind& kind : kinds) {
    const std::string path = (dir.Path() / kind.name).string();
    WriteFile(path, kind.bytes);
    auto perTest = [&](auto test) {
      std::vector<double> rounds;
      for (int round = 0; round < 5; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 400; ++i) {
          if (!test()) std::abort();
        }
        rounds.push_back(Ms(Clock::now() - start) / 400);
      }
      return Median(rounds);
    };
    const double inProcess = perTest([&] {
      PixbufPtr picture;
      return pixharbor::LoadsAsPicture(path, kind.name, &picture);
    });
    const double inWorker = perTest([&] {
      PixbufPtr picture;
      return worker.Test(path, kind.name, &picture);
    });
    std::printf("  %-5s in this process %.3f ms, in the worker %.3f ms: ratio %.2f, %.3f ms added a picture\n",
                kind.label, inProcess, inWorker, inWorker / inProcess, inWorker - inProcess);
  }
}

void LongDecode(TempDir& dir) {
  // A legal progressive JPEG of the most scans allowed, large enough to
  // keep the decoder busy for seconds; the limits raised so that it runs
  // to its end.
  const int side = std::atoi(std::getenv("BENCH_LONG_SIDE") ? std::getenv("BENCH_LONG_SIDE") : "10000");
  Clock::time_point start = Clock::now();
  const std::string bytes = pixharbor::test::ProgressiveJpeg(side, side, pixharbor::kMaxJpegScans);
  std::printf("Long decode: %d x %d grey, %d scans, %.1f MB (written in %.1f s)\n", side, side,
              pixharbor::kMaxJpegScans, bytes.size() / 1e6, Ms(Clock::now() - start) / 1000);
  const std::string path = (dir.Path() / "long.jpg").string();
  WriteFile(path, bytes);

  PictureWorkerLimits unbounded;
  unbounded.cpuMilliseconds = 120'000;
  unbounded.wallTime = std::chrono::milliseconds(120'000);
  {
    GapObserver observer;
    PictureWorker worker(pixharbor::PictureWorkerExecutable(), unbounded, &observer);
    start = Clock::now();
    const bool picture = worker.Test(path, "long.jpg");
    std::printf("  to its end: %s after %.1f s; %ld wake-ups, longest stretch without one %.1f ms\n",
                picture ? "a picture" : "no picture", Ms(Clock::now() - start) / 1000, observer.wakes,
                Ms(observer.longest));
  }
  {
    GapObserver observer;
    observer.leaveAt = Clock::now() + std::chrono::seconds(2);
    PictureWorker worker(pixharbor::PictureWorkerExecutable(), unbounded, &observer);
    const bool picture = worker.Test(path, "long.jpg");
    const Clock::time_point end = Clock::now();
    if (observer.leftAt == Clock::time_point{}) {
      std::printf("  left after 2 s: the decode had ended before (make BENCH_LONG_SIDE larger)\n");
    } else {
      std::printf("  left after 2 s: %s, test ended %.2f ms after the leaving was seen; longest stretch %.1f ms\n",
                  picture ? "a picture" : "no picture", Ms(end - observer.leftAt), Ms(observer.longest));
    }
  }
  {
    GapObserver observer;
    PictureWorker worker(pixharbor::PictureWorkerExecutable(), {}, &observer);
    start = Clock::now();
    const bool picture = worker.Test(path, "long.jpg");
    std::printf("  with the program's limits (%.1f s processor time): %s after %.2f s, longest stretch %.1f ms\n",
                PictureWorkerLimits{}.cpuMilliseconds / 1000.0, picture ? "a picture" : "no picture",
                Ms(Clock::now() - start) / 1000, Ms(observer.longest));
  }
}

void HostileFiles(TempDir& dir) {
  std::printf("Hostile files, time to the verdict in the worker:\n");
  struct Hostile {
    const char* label;
    std::string bytes;
    const char* name;
  };
  const Hostile files[] = {
      {"progressive JPEG 4000 x 4000 of 20000 scans",
       WithScansRepeated(pixharbor::test::ProgressiveJpeg(4000, 4000, 704), 20000), "a.jpg"},
      {"SVG with an feTurbulence of 3000 octaves at .../.png",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\"><filter id=\"f\">"
       "<feTurbulence baseFrequency=\"0.01\" numOctaves=\"3000\"/></filter>"
       "<rect width=\"4000\" height=\"4000\" filter=\"url(#f)\"/></svg>",
       ".png"},
      {"PNG of 16000 x 16000", pixharbor::test::FlatPng(16000, 16000), "a.png"},
      {"JPEG cut in half (12 MP)",
       [] {
         const std::string jpeg = pixharbor::test::EncodedPicture("jpeg", 4000, 3000);
         return jpeg.substr(0, jpeg.size() / 2);
       }(),
       "a.jpg"},
  };
  PictureWorker worker;
  for (const Hostile& file : files) {
    const std::string path = (dir.Path() / "hostile").string();
    WriteFile(path, file.bytes);
    const Clock::time_point start = Clock::now();
    const bool picture = worker.Test(path, file.name);
    std::printf("  %-55s %8.1f KB: %-10s in %8.1f ms\n", file.label, file.bytes.size() / 1e3,
                picture ? "a picture" : "no picture", Ms(Clock::now() - start));
  }
}

void WindowMemory(TempDir& dir) {
  int argc = 0;
  if (gtk_init_check(&argc, nullptr) == 0) {
    std::printf("Window memory: no X display, skipped (run under Xvfb)\n");
    return;
  }
  static auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".Bench", Gio::APPLICATION_NON_UNIQUE);
  const std::string path = (dir.Path() / "huge.png").string();
  WriteFile(path, pixharbor::test::FlatPng(16000, 16000));
  pixharbor::TForm1 form;
  // The peak so far is the benchmark's own (writing the long decode's
  // picture); start it afresh.
  pixharbor::test::ResetPeakMemory();
  const long before = StatusBytes("VmRSS");
  std::printf("Window memory over three 256 MP pictures (RSS before %.0f MiB):\n", Mebibytes(before));
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point start = Clock::now();
    const bool picture = form.CheckImage(path);
    GdkPixbuf* shown = form.Image1.get_pixbuf() ? form.Image1.get_pixbuf()->gobj() : nullptr;
    std::printf("  CheckImage %d: %s in %.2f s, Image1 %d x %d, RSS %.0f MiB\n", i + 1,
                picture ? "a picture" : "no picture", Ms(Clock::now() - start) / 1000,
                shown ? gdk_pixbuf_get_width(shown) : 0, shown ? gdk_pixbuf_get_height(shown) : 0,
                Mebibytes(StatusBytes("VmRSS")));
  }
  std::printf("  after the run: RSS %.0f MiB, peak %.0f MiB (goal: under 400 MiB, peak under 1536 MiB)\n",
              Mebibytes(StatusBytes("VmRSS")), Mebibytes(StatusBytes("VmHWM")));

  // The old way: the whole picture decoded in the window's process and kept.
  PixbufPtr kept;
  for (int i = 0; i < 3; ++i) {
    PixbufPtr picture;
    if (pixharbor::LoadsAsPicture(path, "huge.png", &picture)) kept = std::move(picture);
  }
  std::printf("  the same in this process, the whole picture kept: RSS %.0f MiB, peak %.0f MiB\n",
              Mebibytes(StatusBytes("VmRSS")), Mebibytes(StatusBytes("VmHWM")));
}

}  // namespace

int main() {
  TempDir dir;
  SmallPictureCost(dir);
  HostileFiles(dir);
  LongDecode(dir);
  WindowMemory(dir);
  return 0;
}
