// A transfer observer installed on the calling thread for one test.
#pragma once

#include "platform/waits/transfer_observer.h"

namespace pixharbor::test {

// Installs `observer` for as long as the object lives, then puts back the
// one installed before.
class InstalledObserver {
 public:
  explicit InstalledObserver(TransferObserver* observer) : previous_(SetTransferObserver(observer)) {}
  ~InstalledObserver() { SetTransferObserver(previous_); }
  InstalledObserver(const InstalledObserver&) = delete;
  InstalledObserver& operator=(const InstalledObserver&) = delete;

 private:
  TransferObserver* previous_;
};

}  // namespace pixharbor::test
