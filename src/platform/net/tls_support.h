// Loads the TLS support of the HTTP library (libcurl's global set-up, which
// initialises OpenSSL).  Safe to call any number of times; the work is done
// once per process.
#pragma once

namespace pixharbor {

// Returns whether the library is ready; callers may ignore the answer, as a
// failed set-up makes every request fail like a failed connection.
bool LoadTlsSupport();

}  // namespace pixharbor
