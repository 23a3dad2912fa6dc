// A download run of 1,000 addresses in the real window against nginx:
// pictures, pages that are no pictures, failures and redirects in turn.
// The run must list exactly the pictures, and the memory of the process
// must not grow with the addresses beyond the lines of the saved-files
// list.  Prints the resident memory it measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "nginx_server.h"
#include "process_memory.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;
using test::Mebibytes;
using test::StatusBytes;

constexpr int kAddresses = 1000;
// Growth allowed between the 200th address and the end: the list lines
// and their rows take a few hundred kilobytes; a leak of one body, one
// picture or one client per address would take far more.
constexpr long kAllowedGrowthBytes = 8l << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

class BatchRunMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    const fs::path documents = nginx_.Documents();
    fs::create_directories(documents / "pictures");
    fs::create_directories(documents / "pages");
    test::WriteFile(documents / "pictures/photo.png", picture_);
    test::WriteFile(documents / "pages/page.html", page_);
    // Any name under /pic/ is the picture, under /page/ the page; /redir/
    // leads to the picture, /loop/ back to itself.
    nginx_.Start(
        "    location /pic/ { try_files /pictures/photo.png =404; }\n"
        "    location /page/ { try_files /pages/page.html =404; }\n"
        "    location /redir/ { return 302 /pictures/photo.png; }\n"
        "    location /loop/ { return 302 $uri; }\n");
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  }

  // Large enough that keeping one body, one decoded picture or one page
  // per address would show well above the allowed growth.
  const std::string picture_ = test::EncodedPicture("png", 256, 192, 9);
  const std::string page_ = "<!DOCTYPE html><html><body>" + std::string(64 * 1024, 'x') + "</body></html>\n";
  test::NginxServer nginx_;
  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
};

TEST_F(BatchRunMemoryTest, AThousandMixedAddressesListThePicturesWithFlatMemory) {
  const std::string folder = dir_.Folder();
  std::vector<std::string> expectedLines;
  form_->UrlList.clear();
  form_->ListBox1.Clear();
  for (int i = 0; i < kAddresses; ++i) {
    const std::string n = std::to_string(i);
    std::string address;
    switch (i % 4) {
      case 0:  // a picture
        address = nginx_.Url("/pic/p" + n + ".png");
        expectedLines.push_back(folder + "p" + n + ".png");
        break;
      case 1:  // a page under a picture's name: written, tested, removed
        address = nginx_.Url("/page/n" + n + ".jpg");
        break;
      case 2:  // a failed fetch: a redirect loop or a certificate no one trusts
        address = i % 8 == 2 ? nginx_.Url("/loop/f" + n + ".jpg")
                             : nginx_.Url("/pic/u" + n + ".png", test::Listener::kUntrusted);
        break;
      default:  // a redirect to the picture, saved under the listed name
        address = nginx_.Url("/redir/r" + n + ".png");
        expectedLines.push_back(folder + "r" + n + ".png");
        break;
    }
    form_->UrlList.push_back(address);
    form_->ListBox1.AddLine(address);
  }
  form_->Image3.SetEnabled(true);
  form_->Image3.SetPicture(form_->ImageList1, kIconDownload);
  form_->Edit4.set_text(folder);

  // Samples at the run's event-processing points, where timeouts run: the
  // bar's position (a tenth of the addresses done) and the resident memory.
  struct Sample {
    int position;
    long rss;
  };
  std::vector<Sample> samples;
  samples.reserve(100000);  // no growth of its own during the run
  auto sampler = Glib::signal_timeout().connect(
      [&] {
        if (form_->RunActive()) samples.push_back({form_->ProgressPosition(), StatusBytes("VmRSS")});
        return true;
      },
      10);
  const long startRss = StatusBytes("VmRSS");
  const auto started = std::chrono::steady_clock::now();
  form_->Image3Click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sampler.disconnect();
  const long finalRss = StatusBytes("VmRSS");
  const long peakRss = StatusBytes("VmHWM");

  // Exactly the pictures, in list order, and nothing else in the folder.
  EXPECT_EQ(form_->ListBox2.Lines(), expectedLines);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    files.insert(folder + entry.path().filename().string());
    EXPECT_EQ(test::ReadFile(entry.path()), picture_) << entry.path();
  }
  EXPECT_EQ(files, std::set<std::string>(expectedLines.begin(), expectedLines.end()));
  EXPECT_EQ(form_->ProgressPosition(), 100);
  EXPECT_EQ(form_->ListBox1.Selected(), std::optional<std::size_t>(kAddresses - 1));
  EXPECT_FALSE(form_->RunActive());
  EXPECT_TRUE(form_->Image3.Enabled());

  // Memory from the 200th address on, once the caches of the first
  // requests (TLS sessions, fonts, decoders) have settled.
  long atTwoHundred = -1;
  long highest = 0;
  for (const Sample& sample : samples) {
    if (sample.position < 20) continue;
    if (atTwoHundred < 0) atTwoHundred = sample.rss;
    highest = std::max(highest, sample.rss);
  }
  ASSERT_GT(atTwoHundred, 0) << "no memory sample after the 200th address";
  const long growth = std::max(highest, finalRss) - atTwoHundred;
  std::printf(
      "1,000-address run: %.1f s (%.1f ms an address); %zu samples; RSS before the run %.1f MiB, at address 200 %.1f "
      "MiB, highest after it %.1f "
      "MiB, final %.1f MiB, "
      "peak (VmHWM) %.1f MiB; growth from address 200 %.2f MiB (%.0f bytes an address) for %zu list lines\n",
      seconds, seconds * 1000 / kAddresses, samples.size(), Mebibytes(startRss), Mebibytes(atTwoHundred),
      Mebibytes(highest), Mebibytes(finalRss), Mebibytes(peakRss), Mebibytes(growth),
      static_cast<double>(growth) / (kAddresses - 200), form_->ListBox2.Count());
  std::fflush(stdout);
  if (kUnderAddressSanitizer) {
    std::cout << "Under AddressSanitizer the memory figures include its quarantine of freed blocks; growth not judged"
              << std::endl;
  } else {
    EXPECT_LT(growth, kAllowedGrowthBytes) << "memory grew with the addresses";
  }
}

}  // namespace
}  // namespace pixharbor
