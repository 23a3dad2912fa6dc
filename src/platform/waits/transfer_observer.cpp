// The process-wide transfer observer and the guard that brackets a transfer.
#include "platform/waits/transfer_observer.h"

#include <mutex>
#include <thread>

namespace pixharbor {
namespace {

struct Installed {
  std::mutex mutex;
  TransferObserver* observer = nullptr;
  std::thread::id owner;
};

Installed& TheInstalled() {
  static Installed installed;
  return installed;
}

// A transfer begun from within the observer's own Wake must not wake the
// observer again: that would nest its dispatch inside itself.
thread_local bool insideObservedTransfer = false;

}  // namespace

TransferObserver* SetTransferObserver(TransferObserver* observer) {
  Installed& installed = TheInstalled();
  std::lock_guard lock(installed.mutex);
  TransferObserver* previous = installed.observer;
  installed.observer = observer;
  installed.owner = std::this_thread::get_id();
  return previous;
}

TransferObserver* ObserverForThisThread() {
  if (insideObservedTransfer) return nullptr;
  Installed& installed = TheInstalled();
  std::lock_guard lock(installed.mutex);
  if (installed.owner != std::this_thread::get_id()) return nullptr;
  return installed.observer;
}

ObservedTransfer::ObservedTransfer(TransferObserver* observer) : observer_(observer) {
  if (observer_ == nullptr) return;
  insideObservedTransfer = true;
  observer_->Started();
}

ObservedTransfer::~ObservedTransfer() {
  if (observer_ == nullptr) return;
  observer_->Finished();
  insideObservedTransfer = false;
}

}  // namespace pixharbor
