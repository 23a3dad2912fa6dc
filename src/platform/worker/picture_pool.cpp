// The pool's threads, each feeding its own worker from one queue.
#include "platform/worker/picture_pool.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/waits/wait_context.h"

namespace pixharbor {

namespace {

// Adds one to the eventfd's counter, which keeps it readable until someone reads it. The write's
// result can go unused: on a non-blocking eventfd it is refused when the counter is full, and then
// the descriptor is readable already.
void Signal(int descriptor) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
}

// One read takes the whole counter back to zero, so several tests that ended together cost a
// single wake.
void Clear(int descriptor) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(descriptor, &count, sizeof count);
}

PixbufPtr Reference(const PixbufPtr& picture) {
  if (!picture) return nullptr;
  return PixbufPtr(static_cast<GdkPixbuf*>(g_object_ref(picture.get())));
}

}  // namespace

std::size_t DefaultPictureTests() {
  cpu_set_t set;
  CPU_ZERO(&set);
  long processors = 0;
  // The affinity mask counts only the processors this process may run on. The call fails where the
  // kernel's mask is larger than `cpu_set_t`; the count of online processors then stands in.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  if (processors <= 0) processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  // 8 processors give 7, cut to 4; a single one gives 0, raised to 1, as does a failed sysconf
  // (-1).
  return static_cast<std::size_t>(std::clamp<long>(processors - 1, 1, 4));
}

std::uint64_t PoolAdmitPixels(std::size_t workers, const PictureWorkerLimits& limits) {
  const std::uint64_t perPixel = std::max(1u, limits.bytesPerPixel);
  // With 4 workers at 12 bytes a pixel, 1536 MiB / 48 gives 33,554,432 pixels each. The result is
  // never 0, because an admission limit of 0 would admit every picture.
  return std::max<std::uint64_t>(1, kPoolPixelBytes / (std::max<std::size_t>(workers, 1) * perPixel));
}

PicturePool::PicturePool(std::size_t workers, std::string executable, PictureWorkerLimits limits, WaitContext* context)
    : workers_(std::max<std::size_t>(workers, 1)),
      executable_(std::move(executable)),
      limits_(limits),
      context_(context),
      stopSignal_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      endedSignal_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const std::uint64_t share = PoolAdmitPixels(workers_, limits_);
  // A caller's 0 means no limit, so a plain minimum would keep it and lift the pool's bound.
  limits_.admitPixels = limits_.admitPixels == 0 ? share : std::min(limits_.admitPixels, share);
}

PicturePool::~PicturePool() { Stop(); }

PicturePool::Ticket PicturePool::Submit(FileDescriptor file, std::string nameForDecoder, Place place) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || stopSignal_.Get() < 0 || endedSignal_.Get() < 0) return 0;
  // Counting starts at 1, which leaves 0 free to mean refused.
  const Ticket ticket = ++tickets_;
  results_[ticket];
  // Of two tests placed first, the later one runs first: 3 and then 4 put before [1, 2] give [4,
  // 3, 1, 2].
  queue_.insert(place == Place::First ? queue_.begin() : queue_.end(),
                Job{ticket, std::move(file), std::move(nameForDecoder)});
  // A thread for each test waiting, up to the bound.
  if (threads_.size() < workers_ && threads_.size() < results_.size()) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (...) {
      // Without a new thread the ones there are take the test.
    }
  }
  if (threads_.empty()) {
    // No thread at all: the test does not run here.
    std::erase_if(queue_, [ticket](const Job& job) { return job.ticket == ticket; });
    // The outcome keeps its default verdict, NotTested. Await looks at the entry before it polls,
    // so no signal is needed.
    results_[ticket].ended = true;
  }
  queued_.notify_one();
  return ticket;
}

void PicturePool::Drop(Ticket ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A test under way finds its entry gone when it ends, and Serve then discards the outcome.
  results_.erase(ticket);
  std::erase_if(queue_, [ticket](const Job& job) { return job.ticket == ticket; });
}

bool PicturePool::Withdraw(Ticket ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto queued =
      std::find_if(queue_.begin(), queue_.end(), [ticket](const Job& job) { return job.ticket == ticket; });
  // Serve takes a job off the queue under this same mutex before it tests, so a job still queued
  // has not been begun.
  if (queued == queue_.end()) return false;
  queue_.erase(queued);
  results_.erase(ticket);
  return true;
}

std::size_t PicturePool::Testing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return testing_;
}

std::size_t PicturePool::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_.size();
}

std::optional<PicturePool::Outcome> PicturePool::Await(Ticket ticket) {
  ContextWait observed(context_);
  WaitContext* observer = observed.Context();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return std::nullopt;
      const auto found = results_.find(ticket);
      if (found == results_.end()) return std::nullopt;
      if (found->second.ended) return Outcome{found->second.outcome.verdict, Reference(found->second.outcome.preview)};
    }
    if (observer != nullptr && observer->Abandoned()) return std::nullopt;
    pollfd fds[2] = {{endedSignal_.Get(), POLLIN, 0}, {-1, POLLIN, 0}};
    int wait = -1;
    if (observer != nullptr) {
      fds[1].fd = observer->WakeDescriptor();
      wait = observer->MaxWaitMilliseconds();
    }
    // A test that ends between the look above and this poll has left the descriptor readable, so
    // its wake is not lost. Clearing comes before the next look for the same reason.
    if (::poll(fds, 2, wait) < 0 && errno != EINTR) return std::nullopt;
    if ((fds[0].revents & POLLIN) != 0) Clear(endedSignal_.Get());
    // The context may stop the pool from here; the next look says so.
    if (observer != nullptr) observer->Wake();
  }
}

void PicturePool::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
    results_.clear();
    // The threads are joined outside the lock, since each needs the mutex to finish. A second Stop
    // finds the list empty and joins nothing.
    threads.swap(threads_);
  }
  queued_.notify_all();
  if (stopSignal_.Get() >= 0) Signal(stopSignal_.Get());
  // Each thread kills its worker before it ends.
  for (std::thread& thread : threads) thread.join();
}

void PicturePool::Serve() {
  // The thread serves no wait context: the stop reaches its test through
  // the signal, which stays readable once given.
  PictureWorker worker(executable_, limits_);
  worker.SetCancelDescriptor(stopSignal_.Get());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Job job = std::move(queue_.front());
    queue_.erase(queue_.begin());
    ++testing_;
    lock.unlock();
    Outcome outcome;
    outcome.verdict = worker.TestFile(job.file.Get(), job.name, &outcome.preview);
    // The file is let go of before `testing_` falls, so that a count of 0 means no thread still
    // holds one.
    job.file.Reset();
    lock.lock();
    --testing_;
    if (stopping_) break;
    const auto found = results_.find(job.ticket);
    if (found != results_.end()) {
      found->second.ended = true;
      found->second.outcome = std::move(outcome);
      // Given after `ended` is set, so a waiter woken by it finds the outcome.
      Signal(endedSignal_.Get());
    }
  }
  lock.unlock();
  // The worker goes with the thread: killed and reaped.
}

}  // namespace pixharbor
