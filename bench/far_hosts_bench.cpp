// The download run against a model of the internet on this machine: six
// picture hosts on 127.0.0.2 ... 127.0.0.7 that answer each request after
// 150 ms, 48 pictures; then the same list with 3 addresses of a host that
// accepts and never answers (127.0.0.8) and 3 of a host whose connections
// never complete (127.0.0.9) among them.  The window (from the click to
// the end of the run, which follows the last save by the last address's
// two pauses) beside aria2c -j8 (as it comes, and with the program's
// bounds on dead hosts), curl --parallel --parallel-max 8 and wget -i on the
// same list.  Every mode is run under Xvfb:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_far_hosts
//   xvfb-run -a ... build/bin/bench_far_hosts photos [TESTS]
//   xvfb-run -a ... build/bin/bench_far_hosts slow [TESTS] [TEXTS]
//   xvfb-run -a ... build/bin/bench_far_hosts huge [TESTS]
//   xvfb-run -a ... build/bin/bench_far_hosts long [TESTS]
//
// "photos" runs 48 and then 96 photos on the six hosts, of 12 MP, 1920x1080
// and 1200x800 in turn (smooth gradients with noise, JPEG quality 90),
// beside aria2c -j8 and the pauses.  "slow" runs 20 small PNGs from one
// local host whose test takes more processor time than a worker is given
// (TEXTS compressed text chunks each, default 500: about 7 s a pass).
// "huge" runs three PNGs of 16000 x 16000 (256 MP) in a row from one local
// host.
// "long" runs 10,000 pictures from one local host that answers at once: the
// time an address beyond the run's four pauses of 10 ms, and the resident
// memory during the run.  TESTS is the number of picture tests ahead
// (default: the program's own number; 0 tests every picture at its turn
// only, one at a time).
//
// The memory figures are of this process (the window, with the model
// hosts, which hold their bodies) and of every process below it (the
// picture workers): the sum of each one's peak resident size, and the most
// they held together at one moment (sampled every 5 ms).
#include <gtkmm.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"
#include "model_host.h"
#include "process_memory.h"
#include "program_process.h"
#include "served_pictures.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "tree_memory.h"
#include "window_run.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Seconds;
using pixharbor::test::ModelHost;

// Runs the window's download over `addresses` into a fresh folder; the
// number of pictures saved comes back in `saved`.
double WindowRun(pixharbor::TForm1& form, const std::vector<std::string>& addresses, std::size_t& saved) {
  pixharbor::test::TempDir folder;
  const double seconds = Seconds(pixharbor::bench::TimedRun(form, addresses, folder.Folder()));
  saved = form.ListBox2.Count();
  return seconds;
}

double ToolRun(const std::string& command) {
  const auto start = Clock::now();
  // The tools' own exit status tells of the dead addresses; the time is
  // what matters here.
  [[maybe_unused]] const int status = std::system(command.c_str());
  return Seconds(Clock::now() - start);
}

// A photo-like picture: smooth gradients and a few soft waves under fine
// noise, as JPEG of quality 90.
std::string Photo(int width, int height, int seed, int noise) {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> grain(-noise, noise);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  jpeg_compress_struct encoder{};
  jpeg_error_mgr errors{};
  encoder.err = jpeg_std_error(&errors);
  jpeg_create_compress(&encoder);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &out, &size);
  encoder.image_width = static_cast<JDIMENSION>(width);
  encoder.image_height = static_cast<JDIMENSION>(height);
  encoder.input_components = 3;
  encoder.in_color_space = JCS_RGB;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 90, TRUE);
  jpeg_start_compress(&encoder, TRUE);
  const double phase = seed * 0.7;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      const double wave = 30 * std::sin(9 * u + phase) * std::cos(7 * v - phase);
      const int base[3] = {static_cast<int>(60 + 140 * u + wave), static_cast<int>(90 + 100 * v - wave),
                           static_cast<int>(180 - 120 * u * v + wave / 2)};
      for (int c = 0; c < 3; ++c)
        row[static_cast<std::size_t>(x) * 3 + c] =
            static_cast<unsigned char>(std::clamp(base[c] + grain(random), 0, 255));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&encoder, rows, 1);
  }
  jpeg_finish_compress(&encoder);
  jpeg_destroy_compress(&encoder);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// The memory of the window's process and its workers over a run.
// `hostBytes` is what the model hosts in the same process hold of bodies,
// when known.
void PrintMemory(const pixharbor::bench::TreeMemory& memory, std::size_t hostBytes = 0) {
  char hosts[64] = "its hosts";
  if (hostBytes > 0) std::snprintf(hosts, sizeof hosts, "the hosts' %.0f MiB of bodies", hostBytes / 1048576.0);
  std::printf(
      "  memory: sum of peaks %.0f MiB (the window's process %.0f MiB, with %s; %zu worker processes %.0f MiB); "
      "most at one moment %.0f MiB\n",
      memory.SumOfPeaksMiB(), memory.OwnPeakMiB(), hosts, memory.OtherProcesses(), memory.OthersPeakMiB(),
      memory.MostAtOnceMiB());
}

// Whether `tool` is on the PATH; says so when it is not.
bool HaveTool(const char* tool, const char* package) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  std::printf("%s not found (Debian package %s)\n", tool, package);
  return false;
}

int PhotoRuns(pixharbor::TForm1& form) {
  const std::chrono::milliseconds latency(150);
  std::vector<std::unique_ptr<ModelHost>> hosts;
  for (int h = 2; h <= 7; ++h) hosts.push_back(std::make_unique<ModelHost>("127.0.0." + std::to_string(h)));
  struct Size {
    int width, height, noise;
  };
  const Size sizes[] = {{4000, 3000, 10}, {1920, 1080, 9}, {1200, 800, 9}};
  std::string photos[3];
  for (int k = 0; k < 3; ++k) photos[k] = Photo(sizes[k].width, sizes[k].height, k + 1, sizes[k].noise);
  std::printf("photos: %zu, %zu, %zu bytes; picture tests ahead: %zu\n", photos[0].size(), photos[1].size(),
              photos[2].size(), form.RunFetchBounds.pictureTests);
  pixharbor::test::TempDir work;
  // Without aria2c the window is compared with the pauses alone.
  const bool haveAria = HaveTool("aria2c", "aria2");
  std::size_t hostBytes = 0;
  int status = 0;
  for (int count : {48, 96}) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
      ModelHost& host = *hosts[static_cast<std::size_t>(i) % hosts.size()];
      const std::string path = "/photo/" + std::to_string(count) + "-" + std::to_string(i) + ".jpg";
      host.Serve(path, photos[i % 3], latency);
      hostBytes += photos[i % 3].size();
      list.push_back(host.Url(path));
    }
    std::size_t saved = 0;
    pixharbor::bench::TreeMemory memory;
    const double window = WindowRun(form, list, saved);
    memory.Stop();
    const auto listPath = work.Path() / ("photos" + std::to_string(count) + ".txt");
    pixharbor::test::WriteAddressList(listPath, list);
    const double pauses = count * 0.040;
    double aria = 0;
    if (haveAria)
      aria = ToolRun("aria2c -q -j8 -d '" + (work.Path() / ("out" + std::to_string(count))).string() + "' -i '" +
                     listPath.string() + "'");
    std::printf(
        "%d photos: window %.2fs, aria2c -j8 %.2fs, pauses %.2fs: window / max(pauses, aria2c) = %.2fx "
        "(goal <= 1.15x); %zu saved\n",
        count, window, aria, pauses, window / std::max(pauses, aria), saved);
    PrintMemory(memory, hostBytes);
    if (saved != static_cast<std::size_t>(count)) status = 1;
  }
  return status;
}

// Processor time in seconds of the processes below this one: those ended
// and waited for, and those still running.
double ChildrenProcessorSeconds() {
  rusage ended{};
  getrusage(RUSAGE_CHILDREN, &ended);
  double seconds = static_cast<double>(ended.ru_utime.tv_sec + ended.ru_stime.tv_sec) +
                   static_cast<double>(ended.ru_utime.tv_usec + ended.ru_stime.tv_usec) / 1e6;
  for (const auto& [pid, ticks] : pixharbor::ChildrenTime(getpid()))
    seconds += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return seconds;
}

// A PNG of 64 x 64 pixels whose test takes seconds of processor time: before
// its image data come `texts` compressed text chunks, each of which
// inflates to just beyond what the PNG decoder keeps of a chunk (8 MB), so
// the decoder inflates every one of them up to that bound and drops it.
// About 15 ms of processor time a chunk on this machine, for each pass over
// the file (the test passes twice: once for the header, once in full).
std::string CpuBoundPng(int texts) {
  auto chunk = [](const char* type, const std::string& data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
    const std::string typed = type + data;
    out += typed;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
    return out;
  };
  auto deflated = [](const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
              9);
    out.resize(size);
    return out;
  };
  constexpr int kSide = 64;
  const std::string header{0, 0, 0, kSide, 0, 0, 0, kSide, 8, 2, 0, 0, 0};  // 8-bit RGB
  std::string rows;
  for (int y = 0; y < kSide; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < kSide; ++x) rows += {static_cast<char>(x * 4), static_cast<char>(y * 4), '\x80'};
  }
  const std::string text = std::string("Comment") + '\0' + '\0' + deflated(std::string(8'000'001, '\0'));
  std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header);
  for (int i = 0; i < texts; ++i) png += chunk("zTXt", text);
  return png + chunk("IDAT", deflated(rows)) + chunk("IEND", "");
}

int SlowRun(pixharbor::TForm1& form, int texts) {
  constexpr int kPictures = 20;
  ModelHost host("127.0.0.1");
  const std::string slow = CpuBoundPng(texts);
  std::vector<std::string> list;
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = "/slow" + std::to_string(i) + ".png";
    host.Serve(path, slow);
    list.push_back(host.Url(path));
  }
  std::size_t saved = 0;
  const double processorBefore = ChildrenProcessorSeconds();
  pixharbor::bench::TreeMemory memory;
  const double seconds = WindowRun(form, list, saved);
  memory.Stop();
  const double processor = ChildrenProcessorSeconds() - processorBefore;
  std::printf(
      "%d PNGs of 64x64 with %d compressed text chunks (%.1f MB each): %.1f s (goal <= 30 s with four "
      "workers), %zu saved; picture tests ahead: %zu\n",
      kPictures, texts, slow.size() / 1e6, seconds, saved, form.RunFetchBounds.pictureTests);
  std::printf("  processor time of the workers: %.1f s, %.2f s a picture (a worker's bound: %.1f s)\n", processor,
              processor / kPictures, pixharbor::PictureWorkerLimits{}.cpuMilliseconds / 1000.0);
  PrintMemory(memory, slow.size() * kPictures);
  return 0;
}

// Three pictures of 256 MP in a row: the memory of the window and its
// workers while they are tested.
int HugeRun(pixharbor::TForm1& form) {
  constexpr int kPictures = 3;
  ModelHost host("127.0.0.1");
  const std::string huge = pixharbor::test::FlatPng(16000, 16000);
  std::vector<std::string> list;
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = "/huge" + std::to_string(i) + ".png";
    host.Serve(path, huge);
    list.push_back(host.Url(path));
  }
  std::size_t saved = 0;
  pixharbor::bench::TreeMemory memory;
  const double seconds = WindowRun(form, list, saved);
  memory.Stop();
  std::printf("%d PNGs of 16000x16000 (%.1f MB each) in a row: %.1f s, %zu saved; picture tests ahead: %zu\n",
              kPictures, huge.size() / 1e6, seconds, saved, form.RunFetchBounds.pictureTests);
  PrintMemory(memory, huge.size() * kPictures);
  return saved == static_cast<std::size_t>(kPictures) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool longRun = argc > 1 && std::string(argv[1]) == "long";
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".FarHostsBench", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::TForm1 form;
  pixharbor::bench::ShowMapped(form);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc > 2) form.RunFetchBounds.pictureTests = std::strtoul(argv[2], nullptr, 10);
  if (mode == "photos") return PhotoRuns(form);
  if (mode == "huge") return HugeRun(form);
  if (mode == "slow") return SlowRun(form, argc > 3 ? std::atoi(argv[3]) : 500);

  if (longRun) {
    constexpr int kPictures = 10'000;
    constexpr double kPausesMs = 40.0;
    ModelHost host("127.0.0.1");
    const std::vector<std::string> addresses = pixharbor::test::ServeRunPictures(host, kPictures);
    // Memory at a tenth of the run and at its end: flat when the two agree.
    long early = -1;
    std::size_t saved = 0;
    const long before = pixharbor::test::StatusBytes("VmRSS");
    pixharbor::bench::TreeMemory memory(std::chrono::milliseconds(20));
    auto probe = Glib::signal_timeout().connect(
        [&] {
          if (early < 0 && form.ListBox2.Count() >= kPictures / 10) early = pixharbor::test::StatusBytes("VmRSS");
          return true;
        },
        100);
    const double seconds = WindowRun(form, addresses, saved);
    probe.disconnect();
    memory.Stop();
    const long after = pixharbor::test::StatusBytes("VmRSS");
    const double perAddress = seconds * 1000.0 / kPictures;
    std::printf(
        "%d pictures from one local host: %.1f s, %.2f ms an address, %.2f ms beyond the %.0f ms of pauses; "
        "%zu saved\n",
        kPictures, seconds, perAddress, perAddress - kPausesMs, kPausesMs, saved);
    std::printf(
        "resident memory of the window's process: %.1f MiB before, %.1f MiB after %d pictures, %.1f MiB at "
        "the end, peak %.1f MiB\n",
        pixharbor::test::Mebibytes(before), pixharbor::test::Mebibytes(early), kPictures / 10,
        pixharbor::test::Mebibytes(after), memory.OwnPeakMiB());
    PrintMemory(memory);
    return saved == static_cast<std::size_t>(kPictures) ? 0 : 1;
  }

  // Six far-away hosts, the list going round them as a result page does.
  constexpr int kPictures = 48;
  const std::chrono::milliseconds latency(150);
  std::vector<std::unique_ptr<ModelHost>> hosts;
  for (int h = 2; h <= 7; ++h) hosts.push_back(std::make_unique<ModelHost>("127.0.0." + std::to_string(h)));
  std::vector<std::string> live;
  for (int i = 0; i < kPictures; ++i) {
    ModelHost& host = *hosts[static_cast<std::size_t>(i) % hosts.size()];
    const std::string path = "/img/p" + std::to_string(i) + ".jpg";
    host.Serve(path, pixharbor::test::EncodedPicture("jpeg", 64 + i, 48, i), latency);
    live.push_back(host.Url(path));
  }
  ModelHost silent("127.0.0.8", ModelHost::Kind::kSilent);
  ModelHost unreachable("127.0.0.9", ModelHost::Kind::kUnreachable);
  std::vector<std::string> withDead = live;
  // Spread through the list: 3 of each kind of dead host.
  const std::vector<std::string> dead{silent.Url("/d0.jpg"), unreachable.Url("/u0.jpg"),
                                      silent.Url("/d1.jpg"), unreachable.Url("/u1.jpg"),
                                      silent.Url("/d2.jpg"), unreachable.Url("/u2.jpg")};
  for (std::size_t d = 0; d < dead.size(); ++d)
    withDead.insert(withDead.begin() + static_cast<std::ptrdiff_t>(4 + d * 8 + d), dead[d]);

  pixharbor::test::TempDir work;
  struct Row {
    const char* name;
    double live = 0;
    double withDead = 0;
  };
  std::vector<Row> rows;
  std::size_t savedLive = 0, savedDead = 0;
  Row window{"window"};
  window.live = WindowRun(form, live, savedLive);
  window.withDead = WindowRun(form, withDead, savedDead);
  rows.push_back(window);

  auto listFile = [&](const std::vector<std::string>& addresses, const std::string& name) {
    const auto path = work.Path() / name;
    pixharbor::test::WriteAddressList(path, addresses);
    return path.string();
  };
  const std::string liveList = listFile(live, "live.txt");
  const std::string deadList = listFile(withDead, "dead.txt");
  int runNumber = 0;
  auto outDir = [&] { return (work.Path() / ("out" + std::to_string(runNumber++))).string(); };

  // With the program's own bounds on the dead ones (20 s to connect, 30 s
  // without data) where a tool has no such bound by default.
  Row aria{"aria2c -j8"};
  aria.live = ToolRun("aria2c -q -j8 -d '" + outDir() + "' -i '" + liveList + "'");
  aria.withDead = ToolRun("aria2c -q -j8 -d '" + outDir() + "' -i '" + deadList + "'");
  rows.push_back(aria);
  // aria2c gives a silent host 60 s and tries every address five times; here
  // with the program's own bounds and one try.
  Row ariaBounded{"aria2c -j8, 20 s/30 s bounds, 1 try"};
  const std::string bounded = "aria2c -q -j8 --connect-timeout=20 --timeout=30 --max-tries=1 -d '";
  ariaBounded.live = ToolRun(bounded + outDir() + "' -i '" + liveList + "'");
  ariaBounded.withDead = ToolRun(bounded + outDir() + "' -i '" + deadList + "'");
  rows.push_back(ariaBounded);
  Row curl{"curl --parallel --parallel-max 8"};
  auto curlCommand = [&](const std::vector<std::string>& addresses) {
    std::string command =
        "curl -s --no-progress-meter --parallel --parallel-max 8 --connect-timeout 20 --speed-limit 1 --speed-time 30 "
        "--remote-name-all --create-dirs --output-dir '" +
        outDir() + "'";
    for (const auto& address : addresses) command += " '" + address + "'";
    return command;
  };
  curl.live = ToolRun(curlCommand(live));
  curl.withDead = ToolRun(curlCommand(withDead));
  rows.push_back(curl);
  Row wget{"wget -i"};
  wget.live = ToolRun("wget -q --no-config -t 1 -P '" + outDir() + "' -i '" + liveList + "'");
  wget.withDead =
      ToolRun("wget -q --no-config -t 1 -T 30 --connect-timeout=20 -P '" + outDir() + "' -i '" + deadList + "'");
  rows.push_back(wget);

  std::printf("%d pictures over 6 hosts answering after %lld ms; then with 3 silent and 3 unreachable addresses\n",
              kPictures, static_cast<long long>(latency.count()));
  std::printf("%-34s %10s %12s\n", "", "live", "with dead");
  for (const Row& row : rows) std::printf("%-34s %9.2fs %11.2fs\n", row.name, row.live, row.withDead);
  const double pauses = kPictures * 0.040;
  const double liveGoal = std::max(pauses, aria.live);
  std::printf("window saved %zu and %zu pictures\n", savedLive, savedDead);
  std::printf("live: window / max(pauses %.2fs, aria2c %.2fs) = %.2fx (goal <= 1.15x)\n", pauses, aria.live,
              window.live / liveGoal);
  std::printf("live: window / max(pauses, aria2c with the program's bounds %.2fs) = %.2fx (goal <= 1.15x)\n",
              ariaBounded.live, window.live / std::max(pauses, ariaBounded.live));
  std::printf(
      "with dead: window / aria2c = %.2fx, / max(pauses, aria2c with the program's bounds %.2fs) = %.2fx "
      "(goal <= 1.05x)\n",
      window.withDead / aria.withDead, ariaBounded.withDead,
      window.withDead / std::max(kPictures * 0.040, ariaBounded.withDead));
  return savedLive == static_cast<std::size_t>(kPictures) && savedDead == static_cast<std::size_t>(kPictures) ? 0 : 1;
}
