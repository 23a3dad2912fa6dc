// A whole search in the real window against the local search server: a 2 MB
// result page holding 10,000 picture addresses, from the click to the end of
// the handler; beside curl fetching the same page plus the scan alone.
// Run on an X server (xvfb-run).
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "platform/net/http_send.h"
#include "search/page_scan.h"
#include "search/result_page_fetch.h"
#include "test_certificates.h"
#include "test_server.h"
#include "window_run.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;

// About 2 MB of markup in lines of ~100 KB, 10,000 addresses spread through it.
std::string MakePage() {
  std::string page = "<!DOCTYPE html><html><head><title>red car - Image search</title></head><body>";
  const std::string filler(120, 'x');
  for (int i = 0; i < 10000; ++i) {
    // The index makes each address distinct and alternates the type: 3 gives
    // photos/3/red_car_3.jpg, 4 gives photos/4/red_car_4.png. The img source is relative and must
    // not be listed, since main expects one address a tile.
    page += "<div class=\"tile\" data-m=\"{&quot;murl&quot;:&quot;https://images.example.org/photos/" +
            std::to_string(i) + "/red_car_" + std::to_string(i) + (i % 2 ? ".jpg" : ".png") +
            "&quot;}\"><img src=\"/th?id=OIP." + std::to_string(i) + "\" alt=\"" + filler.substr(0, 60) + "\"></div>";
    // Indexes 499, 999 and so on to 9999 end a line, which makes 20 lines of 500 tiles.
    if (i % 500 == 499) page += "\n";
  }
  while (page.size() < 2'000'000) page += "<p>" + filler + "</p>";
  return page + "</body></html>";
}

}  // namespace

int main() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".SearchBench", Gio::APPLICATION_NON_UNIQUE);
  // Declared before the form, so the server outlives the window that sends requests to it.
  pixharbor::test::TestServer server(pixharbor::test::Transport::kHttps, pixharbor::test::kTestSearchPort);
  const std::string page = MakePage();
  server.ServeBytes("/search", page, "text/html");

  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);

  // An odd count leaves a middle run, the fifth of nine, so one slow run does not shift the
  // median.
  constexpr int kRuns = 9;
  std::vector<double> search;
  std::size_t found = 0;
  for (int i = 0; i < kRuns; ++i) {
    form.Edit1.set_text("red car");
    const auto start = Clock::now();
    // Called directly, so the time covers the handler alone; events still pending are run after
    // the clock is read.
    form.Image4Click();
    search.push_back(Ms(Clock::now() - start));
    found = form.UrlList.size();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  std::vector<double> curl;
  // The quotes keep the shell from treating the question mark as a pattern. The time includes
  // starting the shell and curl.
  const std::string command =
      "curl -s -o /dev/null --cacert '" + pixharbor::test::TestCaFile() + "' '" + server.Url("/search?q=red+car") + "'";
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    curl.push_back(Ms(Clock::now() - start));
  }

  std::vector<double> scan;
  std::size_t scanned = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    // Works on the page in memory, without network; freeing the result falls within the timed
    // span.
    scanned = pixharbor::ScanPageText(page).size();
    scan.push_back(Ms(Clock::now() - start));
  }

  // Where the time goes: the program's own fetch, and filling the list.
  std::vector<double> fetch, fill;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    // A new client each round, so its construction and setup count towards the fetch time.
    pixharbor::HttpSend client;
    pixharbor::SetUpSearchClient(client);
    const auto lines = pixharbor::FetchResultPage(client, server.Url("/search?q=red+car"));
    fetch.push_back(Ms(Clock::now() - start));
    start = Clock::now();
    // Rows left by the last search or round go first, and clearing them is part of the fill time.
    form.ListBox1.Clear();
    form.ListBox1.BeginUpdate();
    for (const auto& address : pixharbor::ScanPageText(page)) form.ListBox1.AddLine(address);
    // Closes the BeginUpdate bracket before the clock is read, so work done at the end of the
    // update is counted.
    form.ListBox1.EndUpdate();
    fill.push_back(Ms(Clock::now() - start));
  }
  std::printf("parts: program's fetch %.1f ms, scan and list fill %.1f ms\n", Median(fetch), Median(fill));

  const double ours = Median(search);
  // With curl at 20 ms, the scan at 10 ms and a search of 36 ms, the ratio is 1.2.
  const double reference = Median(curl) + Median(scan);
  std::printf("page %.2f MB, %zu addresses listed (scan alone finds %zu)\n", page.size() / 1e6, found, scanned);
  std::printf("whole search, click to end of handler: median %.1f ms (goal < 300 ms)\n", ours);
  std::printf("curl fetch %.1f ms + scan alone %.2f ms = %.1f ms; ratio %.2fx (goal <= 1.5x)\n", Median(curl),
              Median(scan), reference, ours / reference);
  // Only the last search's count decides the status; the time goals are printed, not enforced. The
  // number must match the tiles MakePage writes.
  return found == 10000 ? 0 : 1;
}
