// Dropping root's file-permission capabilities for one thread.
#include "file_permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>
#include <thread>

namespace pixharbor::test {

bool DropFilePermissionOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[capability / 32].effective &= ~(1u << (capability % 32));
  }
  return syscall(SYS_capset, &header, data) == 0;
}

bool RunWithoutPermissionOverrides(const std::function<void()>& run) {
  bool dropped = false;
  std::thread worker([&] {
    dropped = DropFilePermissionOverrides();
    if (dropped) run();
  });
  worker.join();
  return dropped;
}

}  // namespace pixharbor::test
