// An answer that may take long to come (the desktop's proxy settings, the
// addresses of a host name), worked out on a thread of its own so that the
// thread that asked goes on serving the window and its other transfers, and
// given up once its bound has passed.  The worker owns a share of the
// state: a caller that gives up need not wait for it, and the worker ends
// on its own once its answer comes.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

template <typename Answer>
class AnswerOffThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `work` at once.  When no thread can be started, `work` runs on
  // the calling thread before the constructor returns.
  AnswerOffThread(std::function<Answer()> work, Clock::duration bound)
      : shared_(std::make_shared<Shared>(std::move(work))), deadline_(Clock::now() + bound) {
    if (shared_->ready.Get() >= 0) {
      try {
        std::thread([shared = shared_] {
          shared->answer = shared->work();
          shared->done.store(true, std::memory_order_release);
          const std::uint64_t one = 1;
          (void)!::write(shared->ready.Get(), &one, sizeof one);
        }).detach();
        return;
      } catch (const std::system_error&) {
      }
    }
    shared_->answer = shared_->work();
    shared_->done.store(true, std::memory_order_release);
  }
  AnswerOffThread(const AnswerOffThread&) = delete;
  AnswerOffThread& operator=(const AnswerOffThread&) = delete;

  // Readable once the answer is there (-1 when the answer came on the
  // calling thread).
  int Descriptor() const { return shared_->ready.Get(); }
  // The answer, once it is there.
  std::optional<Answer> Get() const {
    if (!shared_->done.load(std::memory_order_acquire)) return std::nullopt;
    return shared_->answer;
  }
  bool Overdue() const { return Clock::now() >= deadline_; }
  Clock::time_point Deadline() const { return deadline_; }

  // Waits up to `milliseconds` (and no longer than the bound) for the
  // answer; true once it is there.
  bool Wait(int milliseconds) const {
    if (Get()) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    const int wait = static_cast<int>(std::max<long long>(0, std::min<long long>(milliseconds, left)));
    pollfd fd{Descriptor(), POLLIN, 0};
    (void)::poll(&fd, 1, wait);
    return Get().has_value();
  }

 private:
  struct Shared {
    explicit Shared(std::function<Answer()> w) : work(std::move(w)), ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    const std::function<Answer()> work;
    const FileDescriptor ready;
    std::atomic<bool> done{false};
    Answer answer{};  // written before `done`, read after it
  };
  std::shared_ptr<Shared> shared_;
  Clock::time_point deadline_;
};

}  // namespace pixharbor
