// ConnectionCache over a libcurl share handle.
#include "platform/net/connection_cache.h"

#include <curl/curl.h>

#include "platform/net/curl_handles.h"
#include "platform/net/tls_support.h"

namespace pixharbor {
struct ConnectionCache::Impl {
  ShareHandle share;
  LookupMemory memory;
};

ConnectionCache::ConnectionCache() : impl_(std::make_unique<Impl>()) {
  if (!LoadTlsSupport()) return;
  impl_->share.reset(curl_share_init());
  if (!impl_->share) return;
  // Every client of the cache runs on one thread, one after another, so the
  // share needs no lock callbacks.
  bool ok = curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
            curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
            curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  // A share that holds only some of the parts is of no use to a run; its
  // clients then work without one.
  if (!ok) impl_->share.reset();
}

ConnectionCache::~ConnectionCache() = default;

void* ConnectionCache::Handle() const { return impl_->share.get(); }

LookupMemory* ConnectionCache::Memory() const { return &impl_->memory; }

}  // namespace pixharbor
