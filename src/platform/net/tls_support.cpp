// libcurl's global set-up, which also initialises OpenSSL, done once.
#include "platform/net/tls_support.h"

#include <curl/curl.h>

#include <mutex>

namespace pixharbor {

bool LoadTlsSupport() {
  static std::once_flag once;
  static bool ready = false;
  // Never undone with curl_global_cleanup: clients may live until the
  // process ends, and the set-up holds nothing that outlives it.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace pixharbor
