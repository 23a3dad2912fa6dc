// Failure marks on a list of 10^6 lines at the size of ListBox1: the time
// and memory of marking every line (the worst a run can leave, with the
// reasons a run gives), the first frame drawn after it, and the clear.
// Goal: a mark costs under 100 bytes and 10 us, nothing beside a download
// of its own.  Run on an X server (xvfb-run).
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "platform/ui/list_box.h"
#include "process_memory.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Ms;

double RssMb() { return static_cast<double>(pixharbor::test::StatusBytes("VmRSS")) / (1 << 20); }

void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

int main() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".ListMarksBench", Gio::APPLICATION_NON_UNIQUE);
  gtk_init(nullptr, nullptr);
  Gtk::Window window;
  pixharbor::ListBox list;
  list.set_size_request(930, 280);
  list.SetFontPixelHeight(11);
  list.SetScrollWidth(928);
  window.add(list);
  window.show_all();
  constexpr std::size_t kLines = 1'000'000;
  list.BeginUpdate();
  for (std::size_t i = 0; i < kLines; ++i)
    list.AddLine("https://images.example.org/photos/" + std::to_string(i) + "/red_car.jpg");
  list.EndUpdate();
  Pump();
  const char* reasons[] = {"the server answered 404", "not a JPEG or PNG picture (an HTML page)",
                           "no answer from the host within 20 s", "the host refused the connection",
                           "a JPEG picture that is cut short or damaged"};

  const double rssBefore = RssMb();
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kLines; ++i) list.Marks().Set(i, reasons[i % 5]);
  const auto marked = Clock::now();
  const double rssAfter = RssMb();
  list.SetTopIndex(kLines / 2);
  std::uint64_t frames = 0;
  list.View().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++frames;
        return false;
      },
      false);
  list.View().queue_draw();
  const auto drawStart = Clock::now();
  while (frames == 0) gtk_main_iteration_do(TRUE);
  const auto drawn = Clock::now();
  list.Clear();
  const auto cleared = Clock::now();

  std::printf("marking %zu lines: %.0f ms (%.2f us a line), %.1f MB (%.0f bytes a line)\n", kLines, Ms(marked - start),
              Ms(marked - start) * 1000.0 / kLines, rssAfter - rssBefore, (rssAfter - rssBefore) * (1 << 20) / kLines);
  std::printf("first frame in the middle of the marked list: %.1f ms\n", Ms(drawn - drawStart));
  std::printf("clear of the list and its marks: %.1f ms\n", Ms(cleared - drawn));
  return 0;
}
