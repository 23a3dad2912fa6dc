// Page view: time from handing a page to the view to its first drawn frame,
// for pages that are one very long line (as result pages often are), and
// the time to scroll to the end and draw.  Run under an X server (Xvfb).
// Goals: 2 MB under 50 ms, 20 MiB under 300 ms, scrolling without a pause
// a user would see.  Then what a screen reader's questions cost on a page of
// 20 MiB (ATK's text interface, in the process, without the bus): goal under
// a millisecond for any piece, so that reading never waits on the page's
// size.
#define ATK_DISABLE_DEPRECATION_WARNINGS
#include <atk/atk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "platform/ui/page_view.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;

// Runs the main loop until the view has drawn a frame after `before`.
bool WaitForFrame(const pixharbor::PageView& view, std::uint64_t before) {
  auto context = Glib::MainContext::get_default();
  auto tick = Glib::signal_timeout().connect([] { return true; }, 5);
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (view.FramesDrawn() == before && Clock::now() < giveUp) context->iteration(true);
  tick.disconnect();
  return view.FramesDrawn() > before;
}

// Result-page-like text: markup with picture addresses, a few multi-byte
// characters and an occasional stray byte.
std::string PageLine(std::size_t bytes) {
  std::string line;
  line.reserve(bytes + 200);
  for (int i = 0; line.size() < bytes; ++i) {
    line += "<div class=\"r\"><a href=\"https://images.example.com/photos/";
    line += std::to_string(i);
    line += ".jpg\" title=\"caf\xC3\xA9 \xE4\xB8\xAD\"><img src=\"data:image/png;base64,iVBORw0KGgo\"></a></div>";
    if (i % 101 == 0) line += "\xFF";
  }
  line.resize(bytes);
  return line;
}

// The lines of a page as the search cuts them (at CR, LF and CR LF).
std::vector<std::string> SplitLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      lines.push_back(body.substr(start, i - start));
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < body.size()) lines.push_back(body.substr(start));
  return lines;
}

struct Figures {
  double append;      // the AppendLines call alone (median)
  double firstFrame;  // to the first frame (median over the runs)
  double worstFirstFrame;
  double scrollToEnd;
  std::uint64_t rows;
};

Figures Measure(pixharbor::PageView& view, const std::vector<std::string>& page, int runs) {
  std::vector<double> append;
  std::vector<double> first;
  std::vector<double> scroll;
  for (int run = 0; run < runs; ++run) {
    view.Clear();
    WaitForFrame(view, view.FramesDrawn());
    std::vector<std::string> lines = {"https://www.example.com/search?q=red+car&tbm=isch", ""};
    lines.insert(lines.end(), page.begin(), page.end());

    const std::uint64_t before = view.FramesDrawn();
    const auto start = Clock::now();
    view.AppendLines(std::move(lines));
    append.push_back(Ms(Clock::now() - start));
    if (!WaitForFrame(view, before)) std::fprintf(stderr, "no frame drawn\n");
    first.push_back(Ms(Clock::now() - start));

    const std::uint64_t beforeScroll = view.FramesDrawn();
    const auto scrollStart = Clock::now();
    view.ScrollToEnd();
    if (!WaitForFrame(view, beforeScroll)) std::fprintf(stderr, "no frame drawn after scrolling\n");
    scroll.push_back(Ms(Clock::now() - scrollStart));
  }
  return {Median(append), Median(first), *std::max_element(first.begin(), first.end()), Median(scroll),
          view.RowCount()};
}

void Report(const char* name, std::size_t bytes, const Figures& f, double goal) {
  std::printf("%-27s %9zu bytes %7llu rows  append %5.1f ms  first frame %5.1f ms (worst %5.1f)  end %5.1f ms", name,
              bytes, static_cast<unsigned long long>(f.rows), f.append, f.firstFrame, f.worstFirstFrame, f.scrollToEnd);
  if (goal > 0) std::printf("  goal < %.0f ms: %s", goal, f.worstFirstFrame < goal ? "met" : "MISSED");
  std::printf("\n");
}

// An empty window's frame: the frame clock's own delay, the floor under
// every figure above.
double IdleFrame(pixharbor::PageView& view) {
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    const std::uint64_t before = view.FramesDrawn();
    const auto start = Clock::now();
    view.queue_draw();
    WaitForFrame(view, before);
    times.push_back(Ms(Clock::now() - start));
  }
  return Median(times);
}

// Times of the text interface's answers on the page now in the view.
void ReportText(const char* name, pixharbor::PageView& view) {
  AtkText* text = ATK_TEXT(gtk_widget_get_accessible(view.TextArea().gobj()));
  auto time = [](auto call) {
    const auto start = Clock::now();
    call();
    return Ms(Clock::now() - start);
  };
  gint count = 0;
  const double countMs = time([&] { count = atk_text_get_character_count(text); });
  double worstPiece = 0;
  double worstLine = 0;
  for (gint at : {0, count / 2, count - 100, count - 1}) {
    worstPiece = std::max(worstPiece, time([&] { g_free(atk_text_get_text(text, at, at + 100)); }));
    worstLine = std::max(worstLine, time([&] {
                           gint a = 0, b = 0;
                           g_free(atk_text_get_text_at_offset(text, at, ATK_TEXT_BOUNDARY_LINE_START, &a, &b));
                         }));
  }
  const double caretMs = time([&] { atk_text_set_caret_offset(text, count - 2); });
  const double wordMs = time([&] {
    gint a = 0, b = 0;
    g_free(atk_text_get_string_at_offset(text, count - 50, ATK_TEXT_GRANULARITY_WORD, &a, &b));
  });
  const double wholeMs = time([&] { g_free(atk_text_get_text(text, 0, -1)); });
  std::printf(
      "%-27s %9d chars  count %.3f ms  100 chars (worst) %.3f ms  line %.3f ms  word %.3f ms  caret %.3f ms"
      "  whole text %.1f ms  goal < 1 ms: %s\n",
      name, count, countMs, worstPiece, worstLine, wordMs, caretMs, wholeMs,
      std::max({countMs, worstPiece, worstLine, wordMs, caretMs}) < 1.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".PageViewBench", Gio::APPLICATION_NON_UNIQUE);
  app->register_application();

  // The memo's place in the window: 930 x 160 at an 11 pixel font.
  Gtk::Window window;
  Gtk::Fixed fixed;
  pixharbor::PageView view;
  view.set_size_request(930, 160);
  view.SetFontPixelHeight(11);
  fixed.put(view, 8, 8);
  window.add(fixed);
  window.show_all();
  WaitForFrame(view, 0);
  std::printf("page view at 930 x 160, %d cells per row, %d rows on screen\n", view.ColumnsPerRow(),
              view.VisibleRowCount());
  std::printf("redraw of an unchanged view: %.1f ms (frame clock)\n", IdleFrame(view));

  const int runs = 7;
  const std::size_t twoMb = 2'000'000;
  const std::size_t twentyMib = 20u << 20;
  Report("2 MB, one line", twoMb, Measure(view, {PageLine(twoMb)}, runs), 50);
  Report("20 MiB, one line", twentyMib, Measure(view, {PageLine(twentyMib)}, runs), 300);

  std::vector<std::string> lines100k;
  for (std::size_t i = 0; i < twoMb / 100'000; ++i) lines100k.push_back(PageLine(100'000));
  Report("2 MB, lines of 100 KB", twoMb, Measure(view, lines100k, runs), 50);
  std::vector<std::string> lines100;
  for (std::size_t i = 0; i < twentyMib / 100; ++i) lines100.push_back(PageLine(100));
  Report("20 MiB, lines of 100 bytes", twentyMib, Measure(view, lines100, runs), 300);

  // A real saved result page, when the shared samples are at hand.
  const std::filesystem::path sample =
      argc > 1 ? std::filesystem::path(argv[1]) : "/work/shared/testdata/pages/retrieval-go_bing_images.html";
  std::ifstream in(sample, std::ios::binary);
  if (in) {
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Report("saved result page", body.size(), Measure(view, SplitLines(body), runs), 50);
  } else {
    std::printf("saved result page: skipped, %s is not there\n", sample.c_str());
  }

  view.Clear();
  view.AppendLines({PageLine(twentyMib)});
  ReportText("text of 20 MiB, one line", view);
  view.Clear();
  view.AppendLines(lines100);
  ReportText("text of 20 MiB, 100 B lines", view);

  // A width change recounts the rows of every line without reading bytes.
  view.Clear();
  view.AppendLines(std::move(lines100));
  WaitForFrame(view, view.FramesDrawn());
  const std::uint64_t before = view.FramesDrawn();
  const auto start = Clock::now();
  view.set_size_request(600, 160);
  WaitForFrame(view, before);
  std::printf("width change with 20 MiB in %zu lines: %.1f ms to the next frame\n", view.LineCount(),
              Ms(Clock::now() - start));
  return 0;
}
