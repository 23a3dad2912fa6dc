// The picture test in its worker process: only JPEG and PNG decode, hostile
// files end within bounds, a worker over its limits is killed and the next
// test gets a new one, and a waiting test serves its wait context and
// gives up when it is abandoned.
#include "platform/worker/picture_worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/executable_path.h"
#include "platform/files/retrying_io.h"
#include "platform/pictures/jpeg_scans.h"
#include "platform/pictures/picture_loader.h"
#include "platform/waits/wait_context.h"
#include "temp_dir.h"
#include "test_pictures.h"

// POSIX leaves this declaration to the program. RunWorker passes it to posix_spawn so that the
// worker starts with the environment of the test.
extern char** environ;

namespace pixharbor::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a huge range of addresses for its shadow memory, so a tight limit on
// address space means nothing under it. The test of the limits leaves out its address space case
// when this is true.
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// The steady clock does not jump when the system time is set. Parts of a millisecond are cut off,
// so 4999.9 ms counts as 4999 ms.
std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Two bytes that are no marker before each start of scan: libjpeg skips
// them with a warning and decodes every scan.
std::string WithStrayBytesBeforeScans(const std::string& jpeg) {
  std::string out;
  for (std::size_t at = 0; at < jpeg.size(); ++at) {
    // The input is searched, not the output, so the inserted bytes are not looked at again: FF DA
    // 00 0C becomes 12 34 FF DA 00 0C. At the last byte only one character is left to compare,
    // which cannot equal the two of the marker, so the search needs no special end.
    if (jpeg.compare(at, 2, "\xFF\xDA") == 0) out += "\x12\x34";
    out += jpeg[at];
  }
  return out;
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that died but was
// not yet waited for still exists, so true means both ended and reaped. The order matters too:
// errno says something only after kill has failed.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class PictureWorkerTest : public ::testing::Test {
 protected:
  // The file gets a numbered name without extension, file0, file1 and so on, so the path says
  // nothing about the format. What a test wants the picture to be called goes to the worker as a
  // separate name. GoogleTest builds a new fixture for each test, so the numbers start again at 0.
  std::string Write(const std::string& bytes) {
    const auto path = dir_.Path() / ("file" + std::to_string(files_++));
    WriteFile(path, bytes);
    return path.string();
  }

  TempDir dir_;
  int files_ = 0;
};

// One worker takes all the cases in turn, so a file that upset it would also show in the cases
// after it. Each verdict is checked a second time against the decoder run in this process.
TEST_F(PictureWorkerTest, OnlyJpegAndPngAreDecodedAndHostileFilesEndInTime) {
  const std::string jpeg = EncodedPicture("jpeg", 40, 30);
  const std::string png = EncodedPicture("png", 40, 30);
  const std::string progressive = ProgressiveJpeg(40, 30);
  // One scan over the limit; the table also has a picture with exactly the limit, so the two hold
  // the boundary from both sides.
  const std::string tooManyScans = ProgressiveJpeg(40, 30, kMaxJpegScans + 1);
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
      "<rect width=\"40\" height=\"30\" fill=\"red\"/></svg>\n";
  const std::string gif = TinyGif();
  const std::string bmp = EncodedPicture("bmp", 40, 30);
  const std::string tiff = EncodedPicture("tiff", 40, 30);
  // The cases without an end marker cut off the last two bytes. This makes sure that those bytes
  // are the marker and not picture data.
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

  struct Case {
    const char* label;
    std::string bytes;
    const char* name;
    bool picture;
    // Read only for the cases that decode, which are all 40 x 30. The 400 x 300 picture is
    // refused, so it needs no size of its own.
    int width = 40;
    int height = 30;
  };
  // The labels treat a name such as ".png" as one without an extension, since its dot begins the
  // name. A JPEG that lacks only its end marker passes, while a PNG that lacks its end chunk does
  // not. That chunk is 12 bytes: 4 of length, 4 of type, no data and 4 of checksum.
  const std::vector<Case> cases = {
      {"jpeg as jpg", jpeg, "a.jpg", true},
      {"png as png", png, "a.png", true},
      {"jpeg judged by content", jpeg, ".png", true},
      {"png judged by content", png, "photo", true},
      {"progressive jpeg of libjpeg's own scans", progressive, "a.jpeg", true},
      {"jpeg of as many scans as allowed", ProgressiveJpeg(40, 30, kMaxJpegScans), "a.jpg", true},
      {"jpeg of one scan too many", tooManyScans, "a.jpg", false},
      {"jpeg of 704 scans by content", ProgressiveJpeg(400, 300, 704), ".png", false},
      {"jpeg of too many scans, stray bytes before each", WithStrayBytesBeforeScans(tooManyScans), "a.jpg", false},
      {"jpeg of allowed scans, stray bytes before each", WithStrayBytesBeforeScans(progressive), "a.jpg", true},
      {"svg under png", svg, "a.png", false},
      {"svg under jpg", svg, "a.jpg", false},
      {"svg without extension", svg, ".png", false},
      {"svg under svg", svg, "a.svg", false},
      {"gif under png", gif, "a.png", false},
      {"gif under jpg", gif, "b.jpg", false},
      {"gif without extension", gif, ".jpg", false},
      {"gif under gif", gif, "a.gif", false},
      {"bmp under png", bmp, "a.png", false},
      {"bmp without extension", bmp, "photo", false},
      {"bmp under bmp", bmp, "a.bmp", false},
      {"tiff under jpg", tiff, "a.jpg", false},
      {"tiff without extension", tiff, ".png", false},
      {"tiff under tiff", tiff, "a.tiff", false},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2), "a.jpg", false},
      {"jpeg cut in half by content", jpeg.substr(0, jpeg.size() / 2), ".png", false},
      {"progressive jpeg cut in half", progressive.substr(0, progressive.size() / 2), "a.jpg", false},
      {"jpeg without its end marker", jpeg.substr(0, jpeg.size() - 2), "a.jpg", true},
      {"progressive jpeg without its end marker", progressive.substr(0, progressive.size() - 2), "a.jpg", true},
      {"png cut in half", png.substr(0, png.size() / 2), "a.png", false},
      {"png without its end chunk", png.substr(0, png.size() - 12), "a.png", false},
      {"png claiming 100000 x 100000", PngClaiming(100000, 100000), "a.png", false},
      {"png claiming 15000 x 15000 by content", PngClaiming(15000, 15000), ".png", false},
      {"html under jpg", "<html><body>Not Found</body></html>", "a.jpg", false},
      {"empty", "", "a.png", false},
  };

  PictureWorker worker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write(c.bytes);
    const Clock::time_point start = Clock::now();
    // Declared inside the loop so that each case begins with no preview. A picture left from the
    // case before would otherwise look like one handed back for a refused file.
    PixbufPtr preview;
    EXPECT_EQ(worker.Test(path, c.name, &preview), c.picture);
    EXPECT_LT(Since(start), 5s);
    if (c.picture) {
      // The size calls below need a real picture, so the test stops here when there is none.
      ASSERT_TRUE(preview);
      EXPECT_EQ(gdk_pixbuf_get_width(preview.get()), c.width);
      EXPECT_EQ(gdk_pixbuf_get_height(preview.get()), c.height);
    } else {
      EXPECT_FALSE(preview);
    }
    // The same verdict in this process: the worker runs the same test.
    EXPECT_EQ(LoadsAsPicture(path, c.name), c.picture);
  }
}

TEST_F(PictureWorkerTest, HandsBackTheSmallPictureWholeAndALargeOneScaledDown) {
  PictureWorker worker;
  const std::string small = Write(EncodedPicture("png", 3, 2, 5));
  PixbufPtr preview;
  ASSERT_TRUE(worker.Test(small, "small.png", &preview));
  PixbufPtr direct;
  ASSERT_TRUE(LoadsAsPicture(small, "small.png", &direct));
  // The lengths must match before the bytes are compared, or memcmp could read past the shorter
  // buffer. The length leaves out the padding after the last row: 3 x 2 pixels of three bytes with
  // rows 12 bytes apart give 12 + 9 = 21.
  ASSERT_EQ(gdk_pixbuf_get_byte_length(preview.get()), gdk_pixbuf_get_byte_length(direct.get()));
  EXPECT_EQ(0, std::memcmp(gdk_pixbuf_read_pixels(preview.get()), gdk_pixbuf_read_pixels(direct.get()),
                           gdk_pixbuf_get_byte_length(direct.get())));

  struct Case {
    const char* label;
    std::string bytes;
    const char* name;
  };
  const Case large[] = {
      {"40 MP png", FlatPng(8000, 5000), "large.png"},
      {"12 MP jpeg", EncodedPicture("jpeg", 4000, 3000), "large.jpg"},
  };
  for (const Case& c : large) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(worker.Test(Write(c.bytes), c.name, &preview));
    const int width = gdk_pixbuf_get_width(preview.get());
    const int height = gdk_pixbuf_get_height(preview.get());
    // Widened before the multiplication so that the product is not formed in int. The two bounds
    // together ask for a preview that fits the limit yet uses more than nine tenths of it, so a
    // picture scaled down too far fails as well.
    EXPECT_LE(static_cast<std::uint64_t>(width) * height, kPicturePreviewPixels);
    EXPECT_GT(static_cast<std::uint64_t>(width) * height, kPicturePreviewPixels * 9 / 10);
    // Index 6 is the first letter of the extension: "large.png" has 'p' there and "large.jpg" has
    // 'j'. The expected ratios are 8000 / 5000 = 1.6 and 4000 / 3000 = 4/3; the tolerance leaves
    // room for rounding to whole pixels.
    EXPECT_NEAR(static_cast<double>(width) / height, c.name[6] == 'p' ? 1.6 : 4.0 / 3.0, 0.01);
  }
}

TEST_F(PictureWorkerTest, AWorkerOverItsLimitsIsKilledAndTheNextTestGetsANewOne) {
  // 256 million pixels, about 768 MB at three bytes each, so decoding outlasts the short time
  // limits below while still fitting within their margin of 4096 MiB.
  const std::string slow = Write(FlatPng(16000, 16000));
  const std::string small = Write(EncodedPicture("jpeg", 8, 8));

  struct Case {
    const char* label;
    PictureWorkerLimits limits;
    std::string path;
    const char* name;
    // Killed, or the decoder gave up by itself within the limit.
    bool killed = true;
  };
  // Each case makes one limit tight and leaves the others far off, so the failure can be put down
  // to that one. With 200 ms of wall time the processor limit is 60 s, and with 300 ms of
  // processor time the wall limit is 60 s.
  std::vector<Case> cases = {
      {"over its wall time", {60'000, 4096, 12, 200ms}, slow, "slow.png"},
      {"over its processor time", {300, 4096, 12, 60s}, slow, "slow.png"},
  };
  if (!kUnderAddressSanitizer) {
    // 120 MB of pixels where the limit leaves 64 MiB beyond the worker's
    // own size (with the usual limits this picture is one, see above):
    // the decoder's allocation fails and it refuses the picture.
    cases.push_back({"over its address space", {60'000, 64, 0, 60s}, Write(FlatPng(8000, 5000)), "forty.png", false});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    PictureWorker worker(PictureWorkerExecutable(), c.limits);
    // A small picture first, so that a worker is running and its process number can be noted
    // before the limit is reached. It also keeps the start of the worker out of the time measured
    // below.
    ASSERT_TRUE(worker.Test(small, "small.jpg"));
    const pid_t first = worker.WorkerProcess();
    ASSERT_GT(first, 0);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(worker.Test(c.path, c.name));
    // Half of the 60 s given to the limits that are not under test, so an ending brought about by
    // one of those would fail here.
    EXPECT_LT(Since(start), 30s);
    if (c.killed) {
      EXPECT_TRUE(ProcessGone(first)) << "the worker was left running";
    }
    EXPECT_TRUE(worker.Test(small, "small.jpg")) << "no worker after the failed test";
    if (c.killed) {
      EXPECT_NE(worker.WorkerProcess(), first);
    }
  }
}

TEST_F(PictureWorkerTest, AWorkerThatDiedBetweenTestsIsReplaced) {
  PictureWorker worker;
  const std::string small = Write(EncodedPicture("png", 8, 8));
  ASSERT_TRUE(worker.Test(small, "a.png"));
  const pid_t first = worker.WorkerProcess();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The program reaps its worker itself; wait until it has died.
  for (int i = 0; i < 200 && ::kill(first, 0) == 0; ++i) {
    siginfo_t info{};
    // kill with signal 0 still succeeds on a dead child that nobody has waited for, so the loop
    // needs this second look. WNOWAIT leaves the child to be reaped by its owner. With WNOHANG the
    // call also returns 0 while the child runs, and then si_pid stays 0, hence the comparison. The
    // loop gives up after 200 turns of 5 ms, about one second.
    if (::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == first)
      break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(worker.Test(small, "a.png"));
  EXPECT_NE(worker.WorkerProcess(), first);
}

TEST_F(PictureWorkerTest, FindsTheWorkerWhereTheInstallPutsIt) {
  // prefix/bin/pixharbor and prefix/libexec/pixharbor/pixharbor-picture-worker
  const auto bin = dir_.Path() / "prefix" / "bin";
  const auto libexec = dir_.Path() / "prefix" / "libexec" / "pixharbor";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(libexec);
  const std::string program = (bin / "pixharbor").string();
  // No file is ever created at the program's path. The lookup works from the path alone, and an
  // empty answer means that no worker was found.
  EXPECT_EQ(PictureWorkerBeside(program), "") << "no worker installed yet";
  const auto worker = libexec / "pixharbor-picture-worker";
  std::filesystem::copy_file(PictureWorkerExecutable(), worker);
  const std::string found = PictureWorkerBeside(program);
  ASSERT_FALSE(found.empty());
  // Compares the files themselves and not the spelling of their paths, so a result that goes
  // through ".." counts as the same worker.
  EXPECT_TRUE(std::filesystem::equivalent(found, worker));
  // The one found there does the test.
  PictureWorker installed(found);
  EXPECT_TRUE(installed.Test(Write(EncodedPicture("jpeg", 8, 8)), "a.jpg"));
  // All three execute bits have to go: root may run a file as long as any one of them is set, and
  // the lookup would then still have a worker to find.
  std::filesystem::permissions(
      worker,
      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::remove);
  EXPECT_EQ(PictureWorkerBeside(program), "") << "a worker that cannot be run";
  EXPECT_EQ(PictureWorkerBeside(""), "");
}

TEST_F(PictureWorkerTest, TheBuildTreeHoldsTheWorkerWhereTheInstallPutsIt) {
  // This test program sits in the build tree's bin/ as the program does,
  // and finds the worker by the same lookup as an installed program.
  const std::filesystem::path self = ExecutablePath();
  const std::string found = PictureWorkerExecutable();
  ASSERT_FALSE(found.empty()) << "no worker beside " << self;
  // The macro is joined to the folder of the running test program, so it has to be a relative
  // path. The two checks after this one fix the names of the file and its folder, whatever the
  // macro says.
  EXPECT_TRUE(std::filesystem::equivalent(found, self.parent_path() / PIXHARBOR_WORKER_FROM_PROGRAM));
  EXPECT_EQ(std::filesystem::path(found).filename(), "pixharbor-picture-worker");
  EXPECT_EQ(std::filesystem::path(found).parent_path().filename(), "pixharbor");
}

// Runs the worker with `arguments` on an empty standard input; its exit
// status, and what it wrote to standard error in `*errors`.
int RunWorker(const std::filesystem::path& folder, const std::vector<std::string>& arguments, std::string* errors) {
  const std::string errorFile = (folder / "worker-errors").string();
  // The child carries out these actions before the worker starts. With /dev/null as input, a
  // worker that accepts its limits meets the end of input at once instead of waiting for a
  // request. The error file is emptied at each run, so a message from an earlier case cannot be
  // taken for one of this case.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{"pixharbor-picture-worker"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which therefore must not change or go away before
  // the spawn. The list has to end with a null pointer.
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const std::string worker = PictureWorkerExecutable();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number and leaves no child to wait for. -1 is no exit status a
  // worker could give, and `*errors` stays as it was.
  if (spawned != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as a
  // normal exit with status 0.
  RetryingInterrupted([&] { return ::waitpid(pid, &status, 0); });
  *errors = ReadFile(errorFile);
  // A worker ended by a signal is reported as a shell would do it, for example 128 + 9 = 137 for
  // SIGKILL, so it cannot be confused with the 0 and 2 the test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PictureWorkerTest, TheWorkerRefusesALimitThatIsNoNumber) {
  struct Case {
    std::vector<std::string> arguments;
    const char* refused;  // the limit named in the message; null when all are limits
  };
  // Each refused row has one bad argument between two good ones, so the message must name that
  // very limit. Zero is accepted. 99999999999999999999 and 18446744073709551616, which is 2^64,
  // are both beyond the largest 64-bit value.
  const Case cases[] = {
      {{"5000", "384", "12"}, nullptr},
      {{"0", "0", "0"}, nullptr},
      {{"abc", "384", "12"}, "CPU_MILLISECONDS"},
      {{"", "384", "12"}, "CPU_MILLISECONDS"},
      {{"-5", "384", "12"}, "CPU_MILLISECONDS"},
      {{"+5", "384", "12"}, "CPU_MILLISECONDS"},
      {{" 5", "384", "12"}, "CPU_MILLISECONDS"},
      {{"5000ms", "384", "12"}, "CPU_MILLISECONDS"},
      {{"99999999999999999999", "384", "12"}, "CPU_MILLISECONDS"},
      {{"5000", "0x10", "12"}, "MEMORY_MARGIN_MIB"},
      // 2^44 MiB do not fit the 64 bits the margin is counted in bytes.
      {{"5000", "17592186044416", "12"}, "MEMORY_MARGIN_MIB"},
      {{"5000", "384", "12.5"}, "BYTES_PER_PIXEL"},
      {{"5000", "384", "18446744073709551616"}, "BYTES_PER_PIXEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
    std::string errors;
    const int status = RunWorker(dir_.Path(), c.arguments, &errors);
    if (c.refused == nullptr) {
      // At the end of its input the worker ends as when the program closes
      // the socket.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(errors, "");
    } else {
      // The status alone would not tell which argument was refused, so the message is checked too.
      EXPECT_EQ(status, 2);
      EXPECT_NE(errors.find(std::string(c.refused) + " is not a limit"), std::string::npos) << errors;
    }
  }
}

TEST_F(PictureWorkerTest, NoWorkerMeansNoPicture) {
  PictureWorker worker("/nonexistent/pixharbor-picture-worker");
  EXPECT_FALSE(worker.Test(Write(EncodedPicture("png", 8, 8)), "a.png"));
  // -1 stands for no process: a worker that could not be started leaves nothing behind.
  EXPECT_EQ(worker.WorkerProcess(), -1);
  PictureWorker unnamed("");
  EXPECT_FALSE(unnamed.Test(Write(EncodedPicture("png", 8, 8)), "a.png"));
}

// Offers no descriptor to watch, so its wake-ups come from waits of at most 10 ms. It counts the
// calls and notes the moment at which it first calls the wait abandoned.
class CountingObserver : public WaitContext {
 public:
  void Started() override { ++started; }
  int WakeDescriptor() const override { return -1; }
  int MaxWaitMilliseconds() const override { return 10; }
  void Wake() override {
    ++wakes;
    // Tested for equality so that later wake-ups would not move the time. It is set before
    // Abandoned can first answer true, since both go by the same count.
    if (wakes == abandonAfterWakes) abandonedAt = Clock::now();
  }
  void Finished() override { ++finished; }
  // 0 stands for never. Without the first condition, 0 wake-ups would already satisfy 0 >= 0 and
  // every wait would be abandoned from the start.
  bool Abandoned() const override { return abandonAfterWakes > 0 && wakes >= abandonAfterWakes; }

  int started = 0, wakes = 0, finished = 0;
  int abandonAfterWakes = 0;
  Clock::time_point abandonedAt;
};

TEST_F(PictureWorkerTest, AWaitingTestServesTheObserverAndGivesUpWhenAbandoned) {
  const std::string slow = Write(FlatPng(16000, 16000));
  const std::string forty = Write(FlatPng(8000, 5000));
  CountingObserver observer;
  PictureWorker worker(PictureWorkerExecutable(), {60'000, 4096, 12, 60s}, &observer);

  {
    SCOPED_TRACE("served while it waits");
    EXPECT_TRUE(worker.Test(forty, "forty.png"));
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_GT(observer.wakes, 0);
  }
  {
    SCOPED_TRACE("abandoned");
    const pid_t first = worker.WorkerProcess();
    // The worker keeps the address it was given, so the observer is reset in place. Its counts
    // start again from 0, and the checks below concern this test alone.
    observer = CountingObserver();
    observer.abandonAfterWakes = 5;
    EXPECT_FALSE(worker.Test(slow, "slow.png"));
    const auto afterAbandon =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - observer.abandonedAt);
    // The wait has to end in the very turn that abandoned it: a sixth wake-up would mean that it
    // went round once more.
    EXPECT_EQ(observer.wakes, observer.abandonAfterWakes);
    EXPECT_LT(afterAbandon, 1s);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_TRUE(ProcessGone(first)) << "the abandoned worker was left running";
  }
  observer = CountingObserver();
  // The reset also took back the abandonment. The same PictureWorker must now test again, with a
  // new process in place of the one that was killed.
  EXPECT_TRUE(worker.Test(forty, "forty.png"));
}

}  // namespace
}  // namespace pixharbor::test

namespace pixharbor::test {
namespace {

// A worker that, during its first `kills` tests, takes the request and is
// then ended by `signal`, as the out-of-memory killer or a user's kill
// ends it (or, for the signals a decoder brings on itself, as a crash
// does); after that the real worker.  Counts its starts in `starts`.
std::string DyingWorker(const std::filesystem::path& folder, int kills, const char* signal) {
  // The signal and the number of kills are part of the name, as in dying-KILL2, so each case has
  // its own script and its own count of starts in the shared folder.
  const auto script = folder / (std::string("dying-") + signal + std::to_string(kills));
  const auto starts = folder / (script.filename().string() + ".starts");
  // `n` is the number of earlier starts, 0 while there is no count file. The new count is written
  // before the kill, so a start that dies is counted too. Reading one byte holds the script until
  // a request arrives, so that it dies during a test and not before. With `kills` 1 the first
  // start has n = 0 and dies; the second has n = 1 and becomes the real worker, with the same
  // arguments and open descriptors.
  WriteFile(script,
            "#!/bin/sh\n"
            "n=$(cat '" +
                starts.string() +
                "' 2>/dev/null || echo 0)\n"
                "echo $((n + 1)) > '" +
                starts.string() +
                "'\n"
                "if [ \"$n\" -lt " +
                std::to_string(kills) +
                " ]; then\n"
                "  dd bs=1 count=1 of=/dev/null 2>/dev/null\n"
                "  kill -" +
                signal +
                " $$\n"
                "  sleep 60\n"
                "fi\n"
                "exec '" +
                PictureWorkerExecutable() + "' \"$@\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script.string();
}

TEST(PictureWorkerKillTest, AWorkerKilledFromOutsideTestsThePictureOnceMoreInAFreshOne) {
  struct Case {
    const char* signal;
    int kills;
    bool kept;   // the valid picture passes the test
    int starts;  // workers started for it
  };
  // KILL and TERM say nothing against the picture, so it gets a second worker but no third: with
  // two kills both starts are used up and even a valid picture fails. The other signals count as
  // the picture's own doing, so one start settles it.
  const Case cases[] = {
      {"KILL", 1, true, 2},                          // the out-of-memory killer
      {"TERM", 1, true, 2},                          // a user's kill
      {"KILL", 2, false, 2},                         // once more only
      {"SEGV", 1, false, 1},                         // a decoder that crashes on the file
      {"ABRT", 1, false, 1}, {"XCPU", 1, false, 1},  // over its processor time
  };
  TempDir dir;
  const std::string picture = (dir.Path() / "valid.png").string();
  WriteFile(picture, EncodedPicture("png", 40, 30));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " x" + std::to_string(c.kills));
    const std::string script = DyingWorker(dir.Path(), c.kills, c.signal);
    PictureWorker worker(script);
    PixbufPtr preview;
    EXPECT_EQ(worker.Test(picture, "valid.png", &preview), c.kept);
    EXPECT_EQ(preview != nullptr, c.kept);
    // Shows how many workers were really started, which the verdict alone cannot: one kill leaves
    // "2" in the file, with the newline that echo adds.
    EXPECT_EQ(ReadFile(script + ".starts"), std::to_string(c.starts) + "\n");
  }
}

}  // namespace
}  // namespace pixharbor::test
