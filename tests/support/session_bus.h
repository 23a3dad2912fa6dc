// A D-Bus session bus of a test's own, for programs that are to find one
// another on it as on a desktop.  By default it starts no services on
// demand: only the programs the test starts are on it.  The bus ends with
// the object.
#pragma once

#include <sys/types.h>

#include <string>

#include "temp_dir.h"

namespace pixharbor::test {

// Whether the bus starts the machine's session services (such as GIO's
// proxy script runner) when a client first calls them.
enum class BusServices { kNone, kInstalled };

class SessionBus {
 public:
  explicit SessionBus(BusServices services = BusServices::kNone);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The bus's address, as DBUS_SESSION_BUS_ADDRESS names it; empty when the
  // bus could not be started.
  const std::string& Address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace pixharbor::test
