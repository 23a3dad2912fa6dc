// The hook through which the thread that owns the window stays in charge of
// it while a request of the HTTP client waits on the network.  The client
// knows nothing of the toolkit: it tells the observer when a transfer starts
// and ends, wakes it at short intervals while it waits, and also wakes when
// the observer's descriptor (the display connection) has something to read.
#pragma once

namespace pixharbor {

class TransferObserver {
 public:
  virtual ~TransferObserver() = default;

  // A transfer begins; Finished follows once for each Started, also when
  // the transfer fails.
  virtual void Started() = 0;
  // Descriptor whose readiness ends a wait early, or -1 for none.
  virtual int WakeDescriptor() const = 0;
  // Longest wait between two Wake calls.
  virtual int MaxWaitMilliseconds() const = 0;
  // Called after each wait while the transfer runs.
  virtual void Wake() = 0;
  virtual void Finished() = 0;
  // True once the user has asked to leave (the exit button, the window's
  // close request) while the transfer ran: whatever waits on it is to give
  // up at once and end as a failure.
  virtual bool Abandoned() const { return false; }
};

// Installs `observer` for the requests made on the calling thread (nullptr
// removes it) and returns the one installed before.  Requests made on other
// threads never see it.  The observer must stay alive while installed.
TransferObserver* SetTransferObserver(TransferObserver* observer);

// The observer a request made now on the calling thread is to use: the
// installed one when it was installed from this thread and no observed
// transfer is already under way on it, else nullptr (a transfer started from
// within Wake runs without one, as a plain blocking transfer).
TransferObserver* ObserverForThisThread();

// Marks the calling thread as inside an observed transfer for the lifetime
// of the object, calling Started and Finished around it.
class ObservedTransfer {
 public:
  explicit ObservedTransfer(TransferObserver* observer);
  ~ObservedTransfer();
  ObservedTransfer(const ObservedTransfer&) = delete;
  ObservedTransfer& operator=(const ObservedTransfer&) = delete;

 private:
  TransferObserver* observer_;
};

}  // namespace pixharbor
