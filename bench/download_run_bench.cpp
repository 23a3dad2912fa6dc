// The download run in the real window: 200 small pictures from one local
// HTTPS host, the time per address beyond the run's fixed pauses (four
// pauses of 10 ms an address), beside wget -i on the same list; and what
// drawing the saved files' list costs an address, as it scrolls by one row
// for each file saved.
// Run on an X server (xvfb-run).
#include <gtkmm.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "served_pictures.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_server.h"
#include "window_run.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Median;
using pixharbor::bench::Ms;
constexpr int kPictures = 200;
// Taken off the window's figure only, since wget makes no such pauses; if the run's own pauses
// change, this must change with them.
constexpr double kPausesMs = 40.0;

}  // namespace

int main() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".RunBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::test::TestServer server(pixharbor::test::Transport::kHttps);
  const std::vector<std::string> addresses = pixharbor::test::ServeRunPictures(server, kPictures);

  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);

  // The time the saved files' list spends drawing, and the height it draws.
  Clock::time_point drawStart;
  double drawMs = 0;
  double drawnHeight = 0;
  int frames = 0;
  Gtk::TreeView& saved = form.ListBox2.View();
  saved.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        drawStart = Clock::now();
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cr->get_clip_extents(x1, y1, x2, y2);
        drawnHeight += y2 - y1;
        ++frames;
        return false;
      },
      false);
  saved.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawMs += Ms(Clock::now() - drawStart);
        return false;
      },
      true);

  std::vector<double> perAddress;
  for (int run = 0; run < 3; ++run) {
    pixharbor::test::TempDir folder;
    perAddress.push_back(Ms(pixharbor::bench::TimedRun(form, addresses, folder.Folder())) / kPictures);
    if (form.ListBox2.Count() != static_cast<std::size_t>(kPictures)) {
      std::fprintf(stderr, "only %zu of %d pictures saved\n", form.ListBox2.Count(), kPictures);
      return 1;
    }
  }
  const double ours = Median(perAddress);
  const int runs = static_cast<int>(perAddress.size());

  pixharbor::test::TempDir wgetFolder;
  const auto list = wgetFolder.Path() / "list.txt";
  pixharbor::test::WriteAddressList(list, addresses);
  std::vector<double> wget;
  for (int run = 0; run < 3; ++run) {
    const auto target = wgetFolder.Path() / ("run" + std::to_string(run));
    const std::string command = "wget -q --no-config --ca-certificate='" + pixharbor::test::TestCaFile() + "' -P '" +
                                target.string() + "' -i '" + list.string() + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "wget failed\n");
      return 1;
    }
    wget.push_back(Ms(Clock::now() - start) / kPictures);
  }
  const double wgetMedian = Median(wget);

  std::printf(
      "run of %d pictures in the window: %.2f ms an address, %.2f ms beyond the %.0f ms of pauses "
      "(median of 3 runs; goal < 2 ms)\n",
      kPictures, ours, ours - kPausesMs, kPausesMs);
  std::printf(
      "saved files' list: drawn %.2f ms an address, %.1f frames an address of %.0f px on average "
      "(the list %d px high)\n",
      drawMs / (runs * kPictures), static_cast<double>(frames) / (runs * kPictures),
      frames == 0 ? 0.0 : drawnHeight / frames, saved.get_allocated_height());
  std::printf("wget -i on the same list: %.2f ms an address; ratio beyond-pauses / wget %.2fx (goal <= 1.5x)\n",
              wgetMedian, (ours - kPausesMs) / wgetMedian);
  return 0;
}
