// The download run in the real window: 200 small pictures from one local
// HTTPS host, the time per address beyond the run's fixed pauses (four
// pauses of 10 ms an address), beside wget -i on the same list.
// Run on an X server (xvfb-run).
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_pictures.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 200;
constexpr double kPausesMs = 40.0;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


}  // namespace

int main() {
  auto app = Gtk::Application::create("io.github.corvanti.Pixharbor.RunBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::test::TestServer server(pixharbor::test::Transport::kHttps);
  std::vector<std::string> addresses;
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = "/pictures/p" + std::to_string(i) + ".png";
    server.ServeBytes(path, pixharbor::test::EncodedPicture("png", 16 + i % 50, 16, i), "image/png");
    addresses.push_back(server.Url(path));
  }

  pixharbor::TForm1 form;
  form.show();
  while (!form.get_mapped()) gtk_main_iteration_do(TRUE);

  std::vector<double> perAddress;
  for (int run = 0; run < 3; ++run) {
    pixharbor::test::TempDir folder;
    form.UrlList = addresses;
    form.ListBox1.Clear();
    for (const auto& address : addresses) form.ListBox1.AddLine(address);
    form.Edit4.set_text(folder.Folder());
    const auto start = Clock::now();
    form.Image3Click();
    perAddress.push_back(Ms(Clock::now() - start) / kPictures);
    if (form.ListBox2.Count() != static_cast<std::size_t>(kPictures)) {
      std::fprintf(stderr, "only %zu of %d pictures saved\n", form.ListBox2.Count(), kPictures);
      return 1;
    }
  }
  std::sort(perAddress.begin(), perAddress.end());
  const double ours = perAddress[1];

  pixharbor::test::TempDir wgetFolder;
  const auto list = wgetFolder.Path() / "list.txt";
  {
    std::ofstream out(list);
    for (const auto& address : addresses) out << address << "\n";
  }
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
  std::sort(wget.begin(), wget.end());

  std::printf("run of %d pictures in the window: %.2f ms an address, %.2f ms beyond the %.0f ms of pauses "
              "(median of 3 runs; goal <= 5 ms)\n",
              kPictures, ours, ours - kPausesMs, kPausesMs);
  std::printf("wget -i on the same list: %.2f ms an address; ratio beyond-pauses / wget %.2fx (goal <= 1.5x)\n",
              wget[1], (ours - kPausesMs) / wget[1]);
  return 0;
}
