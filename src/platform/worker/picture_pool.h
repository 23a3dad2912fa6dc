// Picture tests run ahead of their turn, several at once: each in a worker
// process of its own (picture_worker.h) under the same limits as a test
// run alone, served by a thread of the pool so that the tests go on while
// the calling thread waits on the network or pauses.
//
// The limits of each worker stay those of a single test; what the pool
// adds is bounded by admission: a picture whose header gives more pixels
// than the pool's share (kPoolPixelBytes over all workers) is not tested
// here (PictureVerdict::NotTested), so that the workers' bounds for pixels
// add up to at most kPoolPixelBytes however many pictures are tested at
// once.  The caller tests such a picture at its turn, alone.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_descriptor.h"
#include "platform/pictures/picture_pixbuf.h"
#include "platform/worker/picture_worker.h"

namespace pixharbor {

// What the pixels of the pictures tested at once may take in all.
inline constexpr std::uint64_t kPoolPixelBytes = 1536ull << 20;

// Workers for tests ahead on this machine: one processor stays for the
// program, at most four, at least one.
std::size_t DefaultPictureTests();

// The most pixels a picture tested in a pool of `workers` may have.
std::uint64_t PoolAdmitPixels(std::size_t workers, const PictureWorkerLimits& limits);

class PicturePool {
 public:
  using Ticket = std::uint64_t;
  struct Outcome {
    PictureVerdict verdict = PictureVerdict::NotTested;
    // For a picture: its copy of at most kPicturePreviewPixels pixels.
    PixbufPtr preview;
  };

  // No worker runs before the first test.  `context` (nullptr: none) is
  // served while Await waits; it must outlive the pool.  The workers'
  // threads serve none: a stop reaches their tests through a signal.
  explicit PicturePool(std::size_t workers, std::string executable = PictureWorkerExecutable(),
                       PictureWorkerLimits limits = {}, WaitContext* context = nullptr);
  // Stop.
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // Where a test goes among those that wait for a worker.
  enum class Place { Last, First };
  // Queues the test of the open `file` under `nameForDecoder`, tests in the
  // order they come (one placed first goes before every test waiting); 0
  // once the pool is stopped.
  Ticket Submit(FileDescriptor file, std::string nameForDecoder, Place place = Place::Last);
  // Takes back a test no worker has begun: true, and it is forgotten as by
  // Drop.  False when a worker is at it or it has ended, or it is unknown.
  bool Withdraw(Ticket ticket);
  // Forgets the test: its outcome is not kept (a test under way runs on).
  void Drop(Ticket ticket);
  // The outcome of the test, waited for while the pool's wait context is
  // served as during a transfer; the outcome stays until dropped, each call
  // handing out a reference of its preview.  None when the ticket is
  // unknown, the pool is stopped, or the context says the wait is
  // abandoned.
  std::optional<Outcome> Await(Ticket ticket);
  // Kills every worker at once and waits for them to be gone; nothing is
  // tested after.
  void Stop();

  std::size_t Workers() const { return workers_; }
  // Tests submitted and not dropped, ended or not.
  std::size_t Held() const;
  // Tests a worker is at now.  While one is, the file it tests stays open,
  // dropped or not; at 0 no worker holds a file of the pool's.
  std::size_t Testing() const;

 private:
  struct Job {
    Ticket ticket = 0;
    FileDescriptor file;
    std::string name;
  };
  struct Result {
    bool ended = false;
    Outcome outcome;
  };
  // One thread: one worker, tests taken from the queue.
  void Serve();

  const std::size_t workers_;
  const std::string executable_;
  PictureWorkerLimits limits_;
  WaitContext* const context_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<Job> queue_;  // oldest first
  std::map<Ticket, Result> results_;
  Ticket tickets_ = 0;
  std::size_t testing_ = 0;
  bool stopping_ = false;
  // Readable once the pool stops: the threads' tests end at once.
  FileDescriptor stopSignal_;
  // Readable when a test has ended since it was last read.
  FileDescriptor endedSignal_;
  std::vector<std::thread> threads_;
};

}  // namespace pixharbor
