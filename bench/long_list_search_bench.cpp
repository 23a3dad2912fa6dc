// Lists at their extremes in the real window: ListBox1 filled with 10^6
// addresses alone, and whole searches against the local search server of a
// page of 10^6 picture addresses and of a page that is one address of
// 60 MB.  For each search: the time from the click to the end of the
// handler and to the first drawn frame of the lists, and the peak RSS of
// the search beyond the RSS the process had with the page served.  Each
// case runs in a process of its own, so one case's peak does not hide
// another's.  Goals: the list of 10^6 addresses filled in under 1 s and
// 300 MB beyond the page; the 60 MB address searched in under 2 s with a
// peak under 1 GB.  Last, scrolling a list whose every row is cut.  Run on
// an X server (xvfb-run); "bench [fill|many|long|wide]" runs one case.
#include <gtkmm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "process_memory.h"
#include "test_server.h"
#include "text/display_text.h"
#include "window_run.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Ms;

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) { return static_cast<double>(pixharbor::test::StatusBytes(field)) / (1 << 20); }

// 10^6 addresses of about 60 bytes, in lines of 1000 tiles.
std::string ManyAddresses(std::size_t count) {
  std::string page = "<html><body>";
  page.reserve(count * 100 + 100);
  for (std::size_t i = 0; i < count; ++i) {
    page += "<img src=\"https://images.example.org/photos/";
    page += std::to_string(i);
    page += i % 2 ? "/red_car.jpg\">" : "/red_car.png\">";
    if (i % 1000 == 999) page += "\n";
  }
  return page + "</body></html>";
}

// One address of `bytes` bytes: a path with no breaker in it.
std::string OneLongAddress(std::size_t bytes) {
  std::string page = "<html><body><img src=\"https://images.example.org/";
  page.append(bytes - 40, 'a');
  return page + ".jpg\"></body></html>";
}

int RunCase(const std::string& name) {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".LongListBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::test::TestServer server(pixharbor::test::Transport::kHttps, pixharbor::test::kTestSearchPort);
  const bool many = name == "many";
  const std::size_t expected = many ? 1'000'000 : 1;
  {
    std::string page = many ? ManyAddresses(expected) : OneLongAddress(60'000'000);
    std::printf("%s: page %.1f MB\n", name.c_str(), page.size() / 1e6);
    server.ServeBytes("/search", std::move(page), "text/html");
  }

  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);

  const double before = StatusMb("VmRSS");
  pixharbor::test::ResetPeakMemory();
  form.Edit1.set_text("red car");
  const auto start = Clock::now();
  form.Image4Click();
  const double handler = Ms(Clock::now() - start);
  // The lists are drawn with what the search put in them.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  const double drawn = Ms(Clock::now() - start);
  // A click on the last row, as a user would make it, and its redraw.
  const auto clickStart = Clock::now();
  form.ListBox1.SetTopIndex(form.ListBox1.Count() - 1);
  form.ListBox1.SetSelected(form.ListBox1.Count() - 1);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  const double select = Ms(Clock::now() - clickStart);
  const double peak = StatusMb("VmHWM");
  const double after = StatusMb("VmRSS");

  const bool whole = form.UrlList.size() == expected && form.ListBox1.Count() == expected &&
                     form.ListBox1.Line(expected - 1) == form.UrlList.back();
  std::printf("%s: %zu addresses listed (%s), longest %zu bytes\n", name.c_str(), form.UrlList.size(),
              whole ? "list and UrlList whole" : "MISMATCH", form.UrlList.empty() ? 0 : form.UrlList.back().size());
  // The window keeps the page twice by design: Memo1's lines and PageText.
  const double pageCopies = 2 * form.PageText.size() / 1048576.0;
  std::printf("%s: search to end of handler %.0f ms, to lists drawn %.0f ms%s; last row shown and selected %.0f ms\n",
              name.c_str(), handler, drawn, many ? "" : " (goal < 2000 ms)", select);
  std::printf("%s: RSS with the page served %.0f MB; search peak %.0f MB, %.0f MB beyond%s; kept after %.0f MB\n",
              name.c_str(), before, peak, peak - before, many ? "" : " (goal: peak < 1024 MB)", after - before);
  std::printf("%s: beyond the two copies of the page the window keeps (%.0f MB): peak %.0f MB, kept %.0f MB%s\n",
              name.c_str(), pageCopies, peak - before - pageCopies, after - before - pageCopies,
              many ? " (goal: < 300 MB)" : "");
  return whole ? 0 : 1;
}

// ListBox1 alone: 10^6 addresses as the search leaves them in UrlList,
// put into the list and drawn, and the memory the list takes for them.
int RunFill() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".LongListBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);
  std::vector<std::string> addresses;
  addresses.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    addresses.push_back("https://images.example.org/photos/" + std::to_string(i) +
                        (i % 2 ? "/red_car.jpg" : "/red_car.png"));
  }
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  const double before = StatusMb("VmRSS");
  pixharbor::test::ResetPeakMemory();
  const auto start = Clock::now();
  form.ListBox1.BeginUpdate();
  for (const std::string& address : addresses) form.ListBox1.AddLine(address);
  const double appended = Ms(Clock::now() - start);
  form.ListBox1.EndUpdate();
  const double filled = Ms(Clock::now() - start);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  const double drawn = Ms(Clock::now() - start);
  const double peak = StatusMb("VmHWM");
  std::printf(
      "fill: ListBox1 with 10^6 addresses: lines appended %.0f ms, view given the rows %.0f ms, drawn %.0f ms "
      "(goal < 1000 ms)\n",
      appended, filled, drawn);
  std::printf("fill: memory for the list: peak %.0f MB beyond the addresses themselves (goal < 300 MB)\n",
              peak - before);
  return form.ListBox1.Count() == addresses.size() ? 0 : 1;
}

// ListBox1 with 2000 lines of 10 KB each, half of them wide characters:
// every row on screen is cut, and is shaped again on each scroll.  The
// longest frame while scrolling through them, one new page a frame.
int RunWide() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".LongListBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);
  pixharbor::ListBox& list = form.ListBox1;
  list.BeginUpdate();
  for (int i = 0; i < 2000; ++i) {
    std::string line = "https://images.example.org/photos/" + std::to_string(i) + "/";
    while (line.size() < 10'000) line += i % 2 ? "\xE4\xB8\xAD\xE6\x96\x87-caf\xC3\xA9 " : "abcdefghij klmnopqrst ";
    list.AddLine(line + ".jpg");
  }
  list.EndUpdate();
  int frames = 0;
  list.View().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++frames;
        return false;
      },
      false);
  while (frames == 0) gtk_main_iteration_do(TRUE);
  double worst = 0;
  const auto start = Clock::now();
  constexpr int kFrames = 40;
  for (int j = 1; j <= kFrames; ++j) {
    const int before = frames;
    const auto frameStart = Clock::now();
    list.SetTopIndex(static_cast<std::size_t>(j) * 40);
    while (frames == before) gtk_main_iteration_do(TRUE);
    worst = std::max(worst, Ms(Clock::now() - frameStart));
  }
  std::printf("wide: 2000 lines of 10 KB, rows cut at %zu bytes: scrolling %.1f ms a frame, longest %.1f ms\n",
              pixharbor::kShownBytes, Ms(Clock::now() - start) / kFrames, worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string name = argv[1];
    return name == "fill" ? RunFill() : name == "wide" ? RunWide() : RunCase(name);
  }
  int failures = 0;
  for (const char* name : {"fill", "many", "long", "wide"}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", argv[0], name, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
