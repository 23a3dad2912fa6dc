// What a long wait of the program serves while it waits: the wait context.
// Its owner hands it explicitly to whatever waits for it (a request of the
// HTTP client, a pool of requests, a picture test, a proxy lookup), so
// that the thread that owns the window stays in charge of it meanwhile.
// The waits know nothing of the toolkit: they tell the context when a wait
// starts and ends, wake it at short intervals while they wait, and also
// wake when its descriptor (the display connection) has something to read.
// Once the context says the wait is abandoned (the user asked to stop the
// run or to leave the program), each of them gives up at once.
#pragma once

namespace pixharbor {

class WaitContext {
 public:
  virtual ~WaitContext() = default;

  // A wait begins; Finished follows once for each Started, also when the
  // wait fails.
  virtual void Started() = 0;
  // Descriptor whose readiness ends a wait early, or -1 for none.
  virtual int WakeDescriptor() const = 0;
  // Longest wait between two Wake calls.
  virtual int MaxWaitMilliseconds() const = 0;
  // Called after each wait while it lasts.
  virtual void Wake() = 0;
  virtual void Finished() = 0;
  // True once the user has asked to stop the work under way or to leave
  // (the stop key, the exit button, the window's close request) while the
  // wait ran: whatever waits is to give up at once and end as a failure.
  virtual bool Abandoned() const { return false; }

 private:
  friend class ContextWait;
  // A ContextWait of this context is under way.
  bool waiting_ = false;
};

// Brackets one wait served by `context` (nullptr: none) for the lifetime
// of the object, calling Started and Finished around it.  A wait begun
// while another wait of the same context is under way (from within its
// Wake) is not served by it: that would nest the context's dispatch inside
// itself, so Context() is then nullptr and the wait is a plain one.
class ContextWait {
 public:
  explicit ContextWait(WaitContext* context);
  ~ContextWait();
  ContextWait(const ContextWait&) = delete;
  ContextWait& operator=(const ContextWait&) = delete;

  // The context this wait is to serve; nullptr for none.
  WaitContext* Context() const { return context_; }

 private:
  WaitContext* context_;
};

}  // namespace pixharbor
