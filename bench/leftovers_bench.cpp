// The removal of 100,000 leftovers of killed programs (100 ledgers of 1,000
// receive files each): its time on its own thread, the longest gap between
// two frames of the window, which redraws at every frame meanwhile, beside
// the same gap without it and the whole time the window's thread would be
// held were the removal made on it; and the time from the exit click to the
// end of the real program while the removal runs, with 100,000 leftovers
// and with one on a disk that does not answer (root, /dev/fuse and a loop
// device; left out otherwise).  Run under Xvfb.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "gtk_fixture.h"
#include "killed_leftovers.h"
#include "loop_mount.h"
#include "platform/files/leftovers.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

namespace {

namespace fs = std::filesystem;
namespace test = pixharbor::test;
using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
using std::chrono::milliseconds;

constexpr int kLedgers = 100;
constexpr int kPerLedger = 1000;

// Frames of the window while `busy` holds, redrawn at every frame: the
// longest gap between two drawn frames.
double LongestFrameGap(pixharbor::TForm1& form, const std::function<bool()>& busy) {
  std::vector<Clock::time_point> frames;
  auto drawn = form.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        frames.push_back(Clock::now());
        return false;
      },
      false);
  const guint tick = form.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    form.queue_draw();
    return true;
  });
  while (busy()) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(milliseconds(1));
  }
  form.remove_tick_callback(tick);
  drawn.disconnect();
  double longest = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) longest = std::max(longest, Ms(frames[i] - frames[i - 1]));
  return longest;
}

// Exit clicked while the program's removal of leftovers runs: click to the
// end of the process, in ms; -1 when the run could not be brought there.
double ExitDuringRemoval(test::TestServer& search) {
  test::TempDir out;
  test::TestServer pictures(test::Transport::kHttp);
  pictures.ServeTrickle("/slow.png", test::EncodedPicture("png", 9, 9), milliseconds(2000), "image/png");
  search.ServeBytes("/search", "<html><img src=\"" + pictures.Url("/slow.png") + "\">", "text/html");
  search.ClearRequests();
  pixharbor::ProgramProcess program(PIXHARBOR_TESTHOST);
  const auto window = test::FindWindow("^Pixharbor v", program.Pid());
  if (!window) return -1;
  const test::ScreenPoint origin = test::WindowOrigin(*window);
  test::ClickAt(test::Centre(origin, "Edit1"));
  test::TypeText("red");
  test::ClickAt(test::Centre(origin, "Image4"));
  if (!search.WaitForRequests(1, std::chrono::seconds(10))) return -1;
  test::ClickAt(test::Centre(origin, "Edit4"));
  test::PressKeys("ctrl+a");
  test::TypeText(out.Folder());
  test::ClickAt(test::Centre(origin, "Image3"));
  if (!pictures.WaitForRequests(1, std::chrono::seconds(10))) return -1;
  const test::ScreenPoint exitButton = test::Centre(origin, "Image2");
  test::CommandOutput("xdotool mousemove " + std::to_string(exitButton.x) + " " + std::to_string(exitButton.y));
  const auto start = Clock::now();
  test::CommandOutput("xdotool click --delay 0 1");
  if (program.WaitForExit(std::chrono::seconds(30)) != 0) return -1;
  return Ms(Clock::now() - start);
}

}  // namespace

int main() {
  test::EnsureGtk();
  const test::StateSandbox state;
  test::TempDir many;
  const auto made = Clock::now();
  if (!test::LeaveReceiveFiles(many.Path(), kLedgers, kPerLedger)) {
    std::fprintf(stderr, "the leftovers could not be made\n");
    return 1;
  }
  std::printf("%d leftovers made by killed programs in %.0f ms\n", kLedgers * kPerLedger, Ms(Clock::now() - made));

  pixharbor::TForm1 form;
  form.show();
  test::PumpUntil([&] { return form.get_mapped(); });
  const auto idleStart = Clock::now();
  const double idleGap = LongestFrameGap(form, [&] { return Clock::now() - idleStart < std::chrono::seconds(1); });

  const auto start = Clock::now();
  pixharbor::LeftoverSweep sweep;
  const double sweepGap = LongestFrameGap(form, [&] { return !sweep.Finished(); });
  const double sweepMs = Ms(Clock::now() - start);
  const pixharbor::LeftoverCounts counts = sweep.Counts();
  std::printf(
      "removal beside the window: %.0f ms for %zu files of %zu ledgers; longest frame gap %.1f ms (%.1f ms "
      "without it)\n",
      sweepMs, counts.files, counts.ledgers, sweepGap, idleGap);

  // The same on the window's thread, as a run did before it: the window is
  // held for all of it.
  if (!test::LeaveReceiveFiles(many.Path(), kLedgers, kPerLedger)) return 1;
  const auto held = Clock::now();
  pixharbor::RemoveLeftovers();
  std::printf("the same removal on the window's thread would hold it %.0f ms\n", Ms(Clock::now() - held));

  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);
  std::vector<double> exits;
  std::size_t unfinished = 0;
  for (int i = 0; i < 3; ++i) {
    if (!test::LeaveReceiveFiles(many.Path(), kLedgers, kPerLedger)) return 1;
    const double ms = ExitDuringRemoval(search);
    if (ms >= 0) exits.push_back(ms);
    // Ledgers still there: the program ended before its removal did.
    if (!state.Ledgers().empty()) ++unfinished;
    pixharbor::RemoveLeftovers();
  }
  if (!exits.empty())
    std::printf(
        "exit click to the end of the program during the removal of 100,000 leftovers: median %.0f ms "
        "(removal unfinished at the end in %zu of %zu runs)\n",
        Median(exits), unfinished, exits.size());

  test::LoopMount silent(test::ForeignFileSystem::kExfat, 16u << 20, true);
  if (silent.Mounted()) {
    fs::create_directory(silent.Path() / "held");
    if (test::LeaveReceiveFiles(silent.Path() / "held", 1, 1) && silent.Freeze()) {
      std::vector<double> held;
      for (int i = 0; i < 3; ++i) {
        const double ms = ExitDuringRemoval(search);
        if (ms >= 0) held.push_back(ms);
      }
      silent.Thaw();
      if (!held.empty())
        std::printf("exit click to the end of the program while the removal waits on a silent disk: median %.0f ms\n",
                    Median(held));
    }
  } else {
    std::printf("(no silent disk: %s)\n", silent.WhyNot().c_str());
  }
  return 0;
}
