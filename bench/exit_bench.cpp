// Leaving the program while a server sends a byte every 2 s, or while the
// picture test of a file that takes seconds to decode runs: the time from
// the exit click (or the close request) to the end of the process, during a
// download, during the search and during the picture test, over several
// runs of the real program.
// The exit button's figures count from the start of the click command
// (xdotool), its own start-up included.  Run on an X server (xvfb-run).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

extern char** environ;

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
using std::chrono::milliseconds;
namespace test = pixharbor::test;

constexpr milliseconds kTrickle(2000);
constexpr int kRuns = 5;
// Without a pause after the click, so that the command ends once the
// button is up again.
constexpr const char* kClick = "xdotool click --delay 0 1";

enum class During { kSearch, kDownload, kPictureTest };
enum class Leave { kExitButton, kCloseButton };

struct Run {
  bool ok = false;
  double ms = 0;
  int status = -1;
  bool folderEmpty = false;
};

// One run of the program: brought to the trickled wait, or into the test
// of the slow picture that `slowPage` names first, then left.
Run LeaveOnce(During during, Leave leave, test::TestServer& search, test::TestServer& pictures, const std::string& page,
              const std::string& slowPage) {
  Run run;
  test::TempDir folder;
  if (during == During::kPictureTest) {
    search.ServeBytes("/search", slowPage, "text/html");
  } else if (during == During::kDownload) {
    search.ServeBytes("/search", page, "text/html");
  } else {
    search.ServeTrickle("/search", page, kTrickle, "text/html");
  }
  search.ClearRequests();
  pictures.ClearRequests();

  char* argv[] = {const_cast<char*>(PIXHARBOR_TESTHOST), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, PIXHARBOR_TESTHOST, nullptr, nullptr, argv, environ) != 0) return run;
  const auto window = test::FindWindow("^Pixharbor v");
  bool waiting = false;
  if (window) {
    const test::ScreenPoint origin = test::WindowOrigin(*window);
    test::ClickAt(test::Centre(origin, "Edit4"));
    test::PressKeys("ctrl+a");
    test::TypeText(folder.Folder());
    test::ClickAt(test::Centre(origin, "Edit1"));
    test::TypeText("red");
    test::ClickAt(test::Centre(origin, "Image4"));
    waiting = search.WaitForRequests(1, std::chrono::seconds(10));
    if (waiting && during != During::kSearch) {
      // Lets the search end and the window take the click.
      std::this_thread::sleep_for(milliseconds(200));
      test::ClickAt(test::Centre(origin, "Image3"));
      waiting = pictures.WaitForRequests(1, std::chrono::seconds(10));
    }
    // The slow picture has come whole once the worker decodes it.
    if (waiting && during == During::kPictureTest) waiting = pixharbor::WaitForBusyChild(pid, std::chrono::seconds(10));
    if (waiting) {
      if (during != During::kPictureTest) std::this_thread::sleep_for(milliseconds(300));
      const test::ScreenPoint exitButton = test::Centre(origin, "Image2");
      test::CommandOutput("xdotool mousemove " + std::to_string(exitButton.x) + " " + std::to_string(exitButton.y));
    }
  }
  if (waiting) {
    const auto start = Clock::now();
    if (leave == Leave::kExitButton) {
      test::CommandOutput(kClick);
    } else {
      test::SendCloseRequest(*window);
    }
    const auto end = start + std::chrono::seconds(10);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        run.ms = Ms(Clock::now() - start);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.ok = true;
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  run.folderEmpty = std::filesystem::is_empty(folder.Path());
  return run;
}

}  // namespace

int main() {
  // Each run is a program of its own, whatever session the benchmark runs
  // in: on a session bus it would hand over to a program of the same id.
  setenv("DBUS_SESSION_BUS_ADDRESS", pixharbor::kNoSessionBus, 1);
  test::TestServer pictures(test::Transport::kHttp);
  std::string page = "<html>";
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/trickle" + std::to_string(i) + ".png";
    pictures.ServeTrickle(path, test::EncodedPicture("png", 6, 6 + i), kTrickle, "image/png");
    page += "<img src=\"" + pictures.Url(path) + "\">";
  }
  pictures.ServeBytes("/slow.png", test::SlowPng(16000, 16000), "image/png");
  const std::string slowPage = "<html><img src=\"" + pictures.Url("/slow.png") + "\">" + page.substr(6);
  // Before the program starts: it inherits the trust in the test authority.
  test::TestServer search(test::Transport::kHttps, test::kTestSearchPort);

  struct Scenario {
    const char* name;
    During during;
    Leave leave;
  };
  const Scenario scenarios[] = {
      {"exit button during a download", During::kDownload, Leave::kExitButton},
      {"close request during a download", During::kDownload, Leave::kCloseButton},
      {"exit button during the search", During::kSearch, Leave::kExitButton},
      {"close request during the search", During::kSearch, Leave::kCloseButton},
      {"exit button during a picture test", During::kPictureTest, Leave::kExitButton},
      {"close request during a picture test", During::kPictureTest, Leave::kCloseButton},
  };
  bool allOk = true;
  std::printf(
      "from leaving to the end of the process, a byte every %lld ms from the server or a picture test of an "
      "interlaced 16000 x 16000 16-bit PNG under way, %d runs each:\n",
      static_cast<long long>(kTrickle.count()), kRuns);
  for (const Scenario& scenario : scenarios) {
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < kRuns; ++i) {
      const Run run = LeaveOnce(scenario.during, scenario.leave, search, pictures, page, slowPage);
      if (!run.ok || run.status != 0 || !run.folderEmpty) {
        ++failures;
        continue;
      }
      times.push_back(run.ms);
    }
    if (times.empty()) {
      std::printf("  %-36s no run ended as it should\n", scenario.name);
      allOk = false;
      continue;
    }
    std::printf("  %-36s median %.1f ms, longest %.1f ms (goal under 1000 ms)", scenario.name, Median(times),
                *std::max_element(times.begin(), times.end()));
    std::printf("%s\n", failures > 0 ? " - some runs did not end with status 0 and an empty folder" : "");
    allOk = allOk && failures == 0;
  }
  return allOk ? 0 : 1;
}
