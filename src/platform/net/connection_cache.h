// Connections, TLS sessions and name look-ups shared by the single
// downloads of one batch run, so that many pictures from one host pay for
// one handshake.  Lives on the thread that runs the downloads.
#pragma once

#include <memory>

#include "platform/net/lookup_memory.h"

namespace pixharbor {

class ConnectionCache {
 public:
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  // The libcurl share handle (CURLSH*), for HttpSend.
  void* Handle() const;
  // The proxies and addresses the run's requests have learnt.
  LookupMemory* Memory() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pixharbor
