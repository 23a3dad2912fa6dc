// Picture tests run several at once in the pool: each gets the verdict and
// the copy a test alone gives, whatever order they end in; a picture over
// the pool's share of pixels is left to be tested alone; a stop kills every
// worker at once.
#include "platform/worker/picture_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace pixharbor::test {
namespace {

FileDescriptor Opened(const std::filesystem::path& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Waits until this process has at least `count` child processes.
bool WaitForChildren(std::size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ChildrenTime(getpid()).size() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct File {
  const char* name;
  std::string bytes;
};

std::vector<File> Files() {
  const std::string jpeg = EncodedPicture("jpeg", 40, 30, 2);
  return {
      {"large.png", SlowPng(1500, 1500)},
      {"small.png", EncodedPicture("png", 8, 6, 1)},
      {"photo.jpg", jpeg},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"page.png", "<html>no picture</html>"},
      {"other.gif", EncodedPicture("png", 8, 6, 3)},
      {"no-extension", EncodedPicture("png", 5, 7, 4)},
      {"wide.png", EncodedPicture("png", 2000, 700, 5)},
  };
}

TEST(PicturePoolTest, EachTestGetsTheVerdictAndTheCopyOfATestAlone) {
  TempDir dir;
  const std::vector<File> files = Files();
  PicturePool pool(3);
  std::vector<PicturePool::Ticket> tickets;
  for (const File& file : files) {
    WriteFile(dir.Path() / file.name, file.bytes);
    tickets.push_back(pool.Submit(Opened(dir.Path() / file.name), file.name));
    ASSERT_NE(tickets.back(), 0u);
  }
  EXPECT_EQ(pool.Held(), files.size());
  PictureWorker alone;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    PixbufPtr expected;
    const bool picture = alone.Test((dir.Path() / files[i].name).string(), files[i].name, &expected);
    // Asked twice: the outcome stays until dropped.
    for (int ask = 0; ask < 2; ++ask) {
      std::optional<PicturePool::Outcome> outcome = pool.Await(tickets[i]);
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome->verdict, picture ? PictureVerdict::Picture : PictureVerdict::NoPicture);
      ASSERT_EQ(outcome->preview != nullptr, picture);
      if (!picture) continue;
      const GdkPixbuf* got = outcome->preview.get();
      ASSERT_EQ(gdk_pixbuf_get_width(got), gdk_pixbuf_get_width(expected.get()));
      ASSERT_EQ(gdk_pixbuf_get_height(got), gdk_pixbuf_get_height(expected.get()));
      EXPECT_EQ(gdk_pixbuf_get_byte_length(got), gdk_pixbuf_get_byte_length(expected.get()));
      EXPECT_EQ(0, std::memcmp(gdk_pixbuf_read_pixels(got), gdk_pixbuf_read_pixels(expected.get()),
                               gdk_pixbuf_get_byte_length(got)));
    }
    pool.Drop(tickets[i]);
    EXPECT_FALSE(pool.Await(tickets[i]).has_value()) << "a dropped test keeps nothing";
  }
  EXPECT_EQ(pool.Held(), 0u);
}

TEST(PicturePoolTest, APictureOverThePoolsShareIsLeftToBeTestedAlone) {
  // The share of each of four workers: a picture of more pixels would let
  // their bounds add up beyond the pool's.
  const PictureWorkerLimits limits;
  const std::uint64_t share = PoolAdmitPixels(4, limits);
  EXPECT_LE(4 * share * limits.bytesPerPixel, kPoolPixelBytes);
  EXPECT_GT(share, 12'000'000u) << "a photo of 12 MP is tested ahead";

  TempDir dir;
  PictureWorkerLimits small;
  small.admitPixels = 100;
  PicturePool pool(2, PictureWorkerExecutable(), small);
  struct Case {
    const char* name;
    std::string bytes;
    PictureVerdict verdict;
  };
  const Case cases[] = {
      {"within.png", EncodedPicture("png", 10, 10), PictureVerdict::Picture},
      {"over.png", EncodedPicture("png", 11, 10), PictureVerdict::NotTested},
      {"over.jpg", EncodedPicture("jpeg", 20, 20), PictureVerdict::NotTested},
      {"claims-more.png", PngClaiming(100000, 100000), PictureVerdict::NoPicture},
      {"not-a-picture.png", "<html></html>", PictureVerdict::NoPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.Path() / c.name, c.bytes);
    const std::optional<PicturePool::Outcome> outcome = pool.Await(pool.Submit(Opened(dir.Path() / c.name), c.name));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->verdict, c.verdict);
  }
}

TEST(PicturePoolTest, AStopKillsEveryWorkerAtOnce) {
  TempDir dir;
  // Far more tests than workers, each long enough to be under way when
  // the stop comes.
  const std::string slow = SlowPng(5000, 5000);
  WriteFile(dir.Path() / "slow.png", slow);
  PicturePool pool(3);
  std::vector<PicturePool::Ticket> tickets;
  for (int i = 0; i < 12; ++i) tickets.push_back(pool.Submit(Opened(dir.Path() / "slow.png"), "slow.png"));
  ASSERT_TRUE(WaitForChildren(3)) << "a worker for each of three tests";
  ASSERT_TRUE(WaitForBusyChild(getpid(), std::chrono::seconds(5)));
  pool.Stop();
  EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "no worker is left once the stop returns";
  EXPECT_FALSE(pool.Await(tickets.back()).has_value());
  EXPECT_EQ(pool.Submit(Opened(dir.Path() / "slow.png"), "slow.png"), 0u) << "nothing is tested after the stop";
  EXPECT_TRUE(ChildrenTime(getpid()).empty());
}

// The test whose verdict is needed first goes before those waiting for a
// worker, and a test no worker has begun can be taken back.
TEST(PicturePoolTest, ATestPlacedFirstGoesBeforeTheWaitingOnesAndOneNotBegunIsTakenBack) {
  TempDir dir;
  WriteFile(dir.Path() / "slow.png", SlowPng(5000, 5000));
  WriteFile(dir.Path() / "small.png", EncodedPicture("png", 8, 6, 1));
  PicturePool pool(1);
  auto workerTakesOne = [&pool] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.Testing() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool.Testing() == 1;
  };
  const PicturePool::Ticket busy = pool.Submit(Opened(dir.Path() / "slow.png"), "slow.png");
  ASSERT_TRUE(workerTakesOne());
  const PicturePool::Ticket last = pool.Submit(Opened(dir.Path() / "small.png"), "small.png");
  const PicturePool::Ticket first = pool.Submit(Opened(dir.Path() / "slow.png"), "slow.png", PicturePool::Place::First);
  EXPECT_FALSE(pool.Withdraw(busy)) << "a test under way is not taken back";
  const std::optional<PicturePool::Outcome> ended = pool.Await(busy);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->verdict, PictureVerdict::Picture);
  // The worker's next test is the one placed first, which lasts; the other
  // still waits, and goes when taken back.
  ASSERT_TRUE(workerTakesOne());
  EXPECT_FALSE(pool.Withdraw(first));
  EXPECT_TRUE(pool.Withdraw(last));
  EXPECT_FALSE(pool.Await(last).has_value()) << "a test taken back is forgotten";
  EXPECT_EQ(pool.Held(), 2u);
  pool.Stop();
}

}  // namespace
}  // namespace pixharbor::test
