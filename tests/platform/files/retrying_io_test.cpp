// Tests of the reads and writes that a signal does not cut short: a read
// interrupted by a handler installed without SA_RESTART goes on, a short
// source ends the reads as their contracts say, a write that stops short
// tells how much went in, and the chunked copy moves exactly the bytes
// asked for.
#include "platform/files/retrying_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files/file_descriptor.h"
#include "temp_dir.h"

namespace pixharbor::test {
namespace {

std::atomic<int> handled{0};
void CountSignal(int) { handled.fetch_add(1); }

// The scheduler state of thread `tid` of this process ('S': asleep in a
// system call).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    in = ends[0];
    out = ends[1];
  }
  ~Pipe() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
  }
  void CloseOut() {
    ::close(out);
    out = -1;
  }
  int in;
  int out;
};

TEST(RetryingIo, AReadInterruptedByASignalGoesOn) {
  struct sigaction action {};
  action.sa_handler = CountSignal;  // no SA_RESTART: the read fails with EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  handled = 0;

  Pipe pipe;
  const pid_t reader = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t readerThread = ::pthread_self();
  std::thread writer([&] {
    // Once the reader sleeps in its read, interrupt it, and only after the
    // handler has run give it the bytes.
    while (ThreadState(reader) != 'S') std::this_thread::yield();
    ::pthread_kill(readerThread, SIGUSR1);
    while (handled.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(WriteFully(pipe.out, "abcdef", 6));
  });
  char got[6] = {};
  const bool read = ReadFully(pipe.in, got, sizeof got);
  writer.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_GE(handled.load(), 1);
  EXPECT_TRUE(read);
  EXPECT_EQ(std::string(got, sizeof got), "abcdef");
}

TEST(RetryingIo, ASourceThatEndsEarlyEndsTheReadsAsTheirContractsSay) {
  struct Case {
    const char* label;
    std::size_t wanted;
    std::size_t upTo;  // what ReadUpTo gets
  };
  const Case cases[] = {{"less than there is", 2, 2}, {"all there is", 5, 5}, {"more than there is", 9, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool fully : {false, true}) {
      Pipe pipe;
      ASSERT_TRUE(WriteFully(pipe.out, "hello", 5));
      pipe.CloseOut();
      char buffer[16] = {};
      if (fully) {
        EXPECT_EQ(ReadFully(pipe.in, buffer, c.wanted), c.wanted == c.upTo);
      } else {
        EXPECT_EQ(ReadUpTo(pipe.in, buffer, c.wanted), c.upTo);
        EXPECT_EQ(std::string(buffer, c.upTo), std::string("hello").substr(0, c.upTo));
      }
    }
  }
}

TEST(RetryingIo, TheChunkedCopyMovesExactlyTheFirstBytes) {
  TempDir dir;
  std::string body(600 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + i / 4096);
  const auto source = dir.Path() / "source";
  WriteFile(source, body);
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(from.Get(), 0);
  // The copy reads by offset: where the source's own position stands does
  // not matter.
  ASSERT_EQ(::lseek(from.Get(), 1000, SEEK_SET), 1000);

  const std::uint64_t chunk = 256 * 1024;
  const std::uint64_t sizes[] = {0, 1, chunk - 1, chunk, chunk + 1, 2 * chunk, body.size()};
  int n = 0;
  for (const std::uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const auto target = dir.Path() / ("copy" + std::to_string(n++));
    FileDescriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_GE(to.Get(), 0);
    EXPECT_TRUE(CopyFirstBytes(from.Get(), to.Get(), size));
    EXPECT_EQ(ReadFile(target), body.substr(0, size));
  }
  const auto target = dir.Path() / "too-long";
  FileDescriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  EXPECT_FALSE(CopyFirstBytes(from.Get(), to.Get(), body.size() + 1)) << "the source ends before";
  char piece[4] = {};
  EXPECT_TRUE(ReadFullyAt(from.Get(), piece, sizeof piece, 4096));
  EXPECT_EQ(std::string(piece, 4), body.substr(4096, 4));
  EXPECT_FALSE(ReadFullyAt(from.Get(), piece, sizeof piece, static_cast<off_t>(body.size()) - 2));
}

TEST(RetryingIo, AWriteThatStopsShortTellsHowMuchWentIn) {
  // A pipe that takes a known amount and then refuses without blocking
  // stands for a disk that fills up in the middle of a write.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  FileDescriptor in(ends[0]);
  FileDescriptor out(ends[1]);
  // Two pages: the pipe fills by whole pages, so the second write below
  // finds one page free.
  const auto page = static_cast<int>(::sysconf(_SC_PAGESIZE));
  const int capacity = ::fcntl(out.Get(), F_SETPIPE_SZ, 2 * page);
  ASSERT_EQ(capacity, 2 * page);
  const std::string body(static_cast<std::size_t>(capacity) * 3, 'x');

  EXPECT_EQ(WriteUpTo(out.Get(), body.data(), static_cast<std::size_t>(page)), static_cast<std::size_t>(page));
  EXPECT_EQ(WriteUpTo(out.Get(), body.data(), body.size()), static_cast<std::size_t>(capacity - page));
  EXPECT_EQ(WriteUpTo(out.Get(), body.data(), body.size()), 0u) << "the pipe is full";
  EXPECT_FALSE(WriteFully(out.Get(), body.data(), 1));
  EXPECT_EQ(WriteUpTo(out.Get(), body.data(), 0), 0u);
  EXPECT_TRUE(WriteFully(out.Get(), body.data(), 0)) << "nothing to write is written";

  std::string drained(body.size(), '\0');
  EXPECT_EQ(ReadSome(in.Get(), drained.data(), drained.size()), capacity);
}

}  // namespace
}  // namespace pixharbor::test
