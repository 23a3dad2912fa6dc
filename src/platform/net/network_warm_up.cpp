#include "platform/net/network_warm_up.h"

#include <gio/gio.h>

#include "platform/net/tls_support.h"

namespace pixharbor {

void WarmUpNetwork() {
  // Each is made once per process; the first request takes them as they
  // are.
  LoadTlsSupport();
  (void)g_proxy_resolver_get_default();
}

}  // namespace pixharbor
