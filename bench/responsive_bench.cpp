// The window while a request waits on the network, with and without the
// held input that keeps it alive:
//   (a) the longest gap between two drawn frames of the window during a
//       search whose result page the server holds back for 10 s, while
//       another X client uncovers the window every 50 ms;
//   (b) the same during a search whose result page comes one byte every
//       200 ms for 10 s, with the held input only;
//   (c) the longest gap between two drawn frames during CheckImage of an
//       interlaced 16000 x 16000 16-bit PNG, whose test in the worker takes
//       seconds, with the same uncovering, with and without the held input;
//   (d) the time per single download of a 10 KB picture from a local host.
// Run on an X server (xvfb-run).
//
//   bench_responsive                        all figures
//   bench_responsive --cover X Y W H        the other client (used by (a) to (c))
#include <gtkmm/application.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "download/single_download.h"
#include "platform/net/connection_cache.h"
#include "platform/net/http_send.h"
#include "platform/waits/wait_context.h"
#include "platform/worker/picture_worker.h"
#include "search/result_page_fetch.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

// Last: the X headers define names (None, Status) that the headers above use.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
using std::chrono::milliseconds;

constexpr milliseconds kStall(10000);
constexpr milliseconds kTrickle(200);
constexpr int kTrickledBytes = 50;
constexpr milliseconds kRepaintPeriod(50);
constexpr int kDownloadsPerBlock = 50;
constexpr int kBlocks = 10;

// The other client: maps a window over the area and unmaps it again at
// every period, so that the window under it has to be drawn anew each time.
int Cover(int x, int y, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = 1;
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  const Window cover = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
  auto next = Clock::now();
  for (;;) {
    XMapRaised(display, cover);
    XSync(display, 0);
    std::this_thread::sleep_for(milliseconds(2));
    XUnmapWindow(display, cover);
    XSync(display, 0);
    next += kRepaintPeriod;
    std::this_thread::sleep_until(next);
  }
}

class CoverProcess {
 public:
  CoverProcess(const char* self, int x, int y, int width, int height) {
    std::vector<std::string> args = {
        self, "--cover", std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, self, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~CoverProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

void Pump(milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(milliseconds(1));
  }
}

struct FrameFigures {
  double longestGapMs = -1;
  int frames = 0;
};

// (a) to (c) The window's frames while `act` runs (a search against the
// slow page, a picture test); the longest stretch without a drawn frame
// between the times `act` stores in `startNs` and `endNs` (the request's
// arrival and the answer; the test's call and return), and the number of
// frames drawn in between.
FrameFigures MeasureFrames(const char* self, pixharbor::TForm1& form, const std::function<void()>& act,
                           std::atomic<long long>& arrivedNs, std::atomic<long long>& answeredNs) {
  std::vector<Clock::time_point> frames;
  GdkFrameClock* clock = gdk_window_get_frame_clock(form.get_window()->gobj());
  auto onAfterPaint = +[](GdkFrameClock*, gpointer data) {
    static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
  };
  const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), &frames);

  int x = 0, y = 0;
  form.get_window()->get_origin(x, y);
  CoverProcess cover(self, x, y, form.get_window()->get_width(), form.get_window()->get_height());
  if (!cover.Started()) return {};
  Pump(milliseconds(500));
  arrivedNs = 0;
  answeredNs = 0;
  act();
  g_signal_handler_disconnect(clock, handler);

  const Clock::time_point start{Clock::duration(arrivedNs.load())};
  const Clock::time_point end{Clock::duration(answeredNs.load())};
  if (arrivedNs == 0 || answeredNs == 0) return {};
  FrameFigures figures;
  Clock::time_point last = start;
  double longest = 0;
  for (const auto& frame : frames) {
    if (frame <= start) continue;
    if (frame > end) break;
    longest = std::max(longest, Ms(frame - last));
    last = frame;
    ++figures.frames;
  }
  figures.longestGapMs = std::max(longest, Ms(end - last));
  return figures;
}

// A PNG of about 10 KB: noise does not compress.
std::string NoisePng() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 58, 58);
  std::mt19937 random(7);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int row = 0; row < 58; ++row)
    for (int i = 0; i < 58 * 3; ++i) pixels[row * stride + i] = static_cast<guchar>(random());
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// (d) Milliseconds per download over one block.
double DownloadBlock(const std::string& folder, const std::string& address, pixharbor::WaitContext* context) {
  pixharbor::ConnectionCache cache;
  std::unique_ptr<pixharbor::HttpSend> client;
  const auto accept = [](const std::string&, const std::string&) { return true; };
  const auto start = Clock::now();
  for (int i = 0; i < kDownloadsPerBlock; ++i) {
    const auto result = pixharbor::DownloadPicture(folder, address, client, &cache, accept, milliseconds(0), context);
    if (!result.downloadOk) return -1;
  }
  return Ms(Clock::now() - start) / kDownloadsPerBlock;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--cover")
    return Cover(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));

  int gtkArgc = 0;
  if (gtk_init_check(&gtkArgc, nullptr) == 0) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".Bench", Gio::APPLICATION_NON_UNIQUE);

  // Times of the held request, as steady-clock counts from the server's
  // thread.
  std::atomic<long long> arrivedNs{0}, answeredNs{0};
  pixharbor::test::TestServer search(pixharbor::test::Transport::kHttps, pixharbor::test::kTestSearchPort);
  search.Handle("/search", [&](const httplib::Request&, httplib::Response& response) {
    arrivedNs = Clock::now().time_since_epoch().count();
    search.Pause(kStall);
    answeredNs = Clock::now().time_since_epoch().count();
    response.set_content("<img src=\"http://h/a.jpg\">", "text/html");
  });

  pixharbor::TForm1 form;
  form.show();
  Pump(milliseconds(500));
  const char* self = "/proc/self/exe";
  char path[4096];
  const ssize_t length = readlink(self, path, sizeof path - 1);
  if (length <= 0) return 1;
  path[length] = '\0';

  const auto searchForRed = [&form] {
    form.Edit1.set_text("red");
    form.Image4Click();
  };
  // (a) with the window's held input, then the same request handed no wait
  // context: it then blocks the window's thread as a plain blocking call.
  const FrameFigures heldFrames = MeasureFrames(path, form, searchForRed, arrivedNs, answeredNs);
  const auto searchBlocking = [&search] {
    pixharbor::HttpSend client;
    pixharbor::SetUpSearchClient(client);
    (void)pixharbor::FetchResultPage(client, search.Url("/search?q=red"), nullptr);
  };
  const FrameFigures blockingFrames = MeasureFrames(path, form, searchBlocking, arrivedNs, answeredNs);
  std::printf("longest gap between drawn frames during a %lld s held search, repaints forced every %lld ms:\n",
              static_cast<long long>(kStall.count() / 1000), static_cast<long long>(kRepaintPeriod.count()));
  std::printf("  held input %.1f ms (%d frames; goal under 100 ms), blocking %.1f ms (%d frames)\n",
              heldFrames.longestGapMs, heldFrames.frames, blockingFrames.longestGapMs, blockingFrames.frames);

  // (b) the page one byte at a time.
  std::string trickledPage = "<img src=\"http://h/a.jpg\">";
  trickledPage.resize(kTrickledBytes, ' ');
  search.Handle("/search", [&](const httplib::Request&, httplib::Response& response) {
    arrivedNs = Clock::now().time_since_epoch().count();
    response.set_content_provider(trickledPage.size(), "text/html",
                                  [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset > 0 && !search.Pause(kTrickle)) return false;
                                    if (offset + 1 == trickledPage.size())
                                      answeredNs = Clock::now().time_since_epoch().count();
                                    return sink.write(trickledPage.data() + offset, 1);
                                  });
  });
  const FrameFigures trickleFrames = MeasureFrames(path, form, searchForRed, arrivedNs, answeredNs);
  std::printf("longest gap between drawn frames during a search whose %zu byte page comes a byte every %lld ms:\n",
              trickledPage.size(), static_cast<long long>(kTrickle.count()));
  std::printf("  held input %.1f ms (%d frames; goal under 100 ms)\n", trickleFrames.longestGapMs,
              trickleFrames.frames);

  // (c) the picture test of a file that decodes for seconds, as the run
  // calls it for a downloaded file.
  pixharbor::test::TempDir pictureFolder;
  const std::string slowPath = (pictureFolder.Path() / "slow.png").string();
  pixharbor::test::WriteFile(slowPath, pixharbor::test::SlowPng(16000, 16000));
  bool slowIsPicture = false;
  const auto pictureTest = [&] {
    arrivedNs = Clock::now().time_since_epoch().count();
    slowIsPicture = form.CheckImage(slowPath);
    answeredNs = Clock::now().time_since_epoch().count();
  };
  const FrameFigures testFrames = MeasureFrames(path, form, pictureTest, arrivedNs, answeredNs);
  const double testSeconds = (answeredNs - arrivedNs) / 1e9;
  pixharbor::PictureWorker unserved;
  const auto unservedTest = [&] {
    arrivedNs = Clock::now().time_since_epoch().count();
    slowIsPicture = unserved.Test(slowPath, slowPath);
    answeredNs = Clock::now().time_since_epoch().count();
  };
  const FrameFigures unservedTestFrames = MeasureFrames(path, form, unservedTest, arrivedNs, answeredNs);
  std::printf("longest gap between drawn frames during a picture test of %.1f s (%s), repaints forced every %lld ms:\n",
              testSeconds, slowIsPicture ? "a picture" : "no picture", static_cast<long long>(kRepaintPeriod.count()));
  std::printf("  held input %.1f ms (%d frames; goal under 100 ms), without an observer %.1f ms (%d frames)\n",
              testFrames.longestGapMs, testFrames.frames, unservedTestFrames.longestGapMs, unservedTestFrames.frames);

  // (d) blocks of downloads, alternating between the two ways.
  pixharbor::test::TestServer pictures(pixharbor::test::Transport::kHttp);
  const std::string png = NoisePng();
  pictures.ServeBytes("/p.png", png, "image/png");
  pixharbor::test::TempDir folder;
  const std::string address = pictures.Url("/p.png");
  pixharbor::WaitContext* held = &form.WaitContextOfWindow();
  DownloadBlock(folder.Folder(), address, held);  // warm up: the file exists from now on for both ways
  std::vector<double> withHeld, blocking;
  for (int block = 0; block < kBlocks; ++block) {
    withHeld.push_back(DownloadBlock(folder.Folder(), address, held));
    blocking.push_back(DownloadBlock(folder.Folder(), address, nullptr));
    Pump(milliseconds(20));
  }
  const double heldMs = Median(withHeld);
  const double blockingMs = Median(blocking);
  std::printf("single download of a %zu byte picture over loopback http, median of %d blocks of %d:\n", png.size(),
              kBlocks, kDownloadsPerBlock);
  std::printf("  held input %.3f ms, blocking %.3f ms, added %.3f ms (goal under 1 ms)\n", heldMs, blockingMs,
              heldMs - blockingMs);
  return heldFrames.longestGapMs > 0 && blockingFrames.longestGapMs > 0 && trickleFrames.longestGapMs > 0 &&
                 testFrames.longestGapMs > 0 && unservedTestFrames.longestGapMs > 0 && heldMs > 0 && blockingMs > 0
             ? 0
             : 1;
}
