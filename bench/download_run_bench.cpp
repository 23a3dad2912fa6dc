// The download run in the real window: 200 small pictures from one local
// HTTPS host, the time per address beyond the run's fixed pauses (four
// pauses of 10 ms an address), beside wget -i on the same list.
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
constexpr double kPausesMs = 40.0;

}  // namespace

int main() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".RunBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::test::TestServer server(pixharbor::test::Transport::kHttps);
  const std::vector<std::string> addresses = pixharbor::test::ServeRunPictures(server, kPictures);

  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);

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

  std::printf("run of %d pictures in the window: %.2f ms an address, %.2f ms beyond the %.0f ms of pauses "
              "(median of 3 runs; goal < 2 ms)\n",
              kPictures, ours, ours - kPausesMs, kPausesMs);
  std::printf("wget -i on the same list: %.2f ms an address; ratio beyond-pauses / wget %.2fx (goal <= 1.5x)\n",
              wgetMedian, (ours - kPausesMs) / wgetMedian);
  return 0;
}
