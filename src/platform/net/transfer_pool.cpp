// TransferPool over one libcurl multi handle.
#include "platform/net/transfer_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/curl_handles.h"
#include "platform/net/http_send.h"
#include "platform/net/lookup_memory.h"
#include "platform/net/observed_poll.h"
#include "platform/net/tls_support.h"
#include "platform/waits/wait_context.h"
#include "text/ascii_case.h"

namespace pixharbor {
struct TransferPool::Impl {
  struct Entry {
    HttpSend* client = nullptr;
    Done done;
  };

  MultiHandle multi;
  WaitContext* context = nullptr;
  LookupMemory memory;
  // The transfers on the multi handle, and the requests that wait for an
  // answer from another thread before they go out.
  std::unordered_map<CURL*, Entry> entries;
  std::vector<Entry> waiting;

  void Remove(CURL* easy) {
    auto it = entries.find(easy);
    if (it == entries.end()) return;
    curl_multi_remove_handle(multi.get(), easy);
    it->second.client->Abandon();
    entries.erase(it);
  }

  void RemoveAll() {
    while (!entries.empty()) Remove(entries.begin()->first);
    for (Entry& entry : waiting) entry.client->Abandon();
    waiting.clear();
  }

  std::vector<int> WaitingDescriptors() const {
    std::vector<int> descriptors;
    for (const Entry& entry : waiting) descriptors.push_back(entry.client->WaitDescriptor());
    return descriptors;
  }

  // Puts a request where its step says: on the multi handle, among the
  // waiting, or into `ended`.
  void Place(Entry entry, HttpSend::Step step, std::vector<std::pair<Done, bool>>& ended) {
    if (step == HttpSend::Step::Transfer) {
      auto* easy = static_cast<CURL*>(entry.client->Handle());
      if (multi && curl_multi_add_handle(multi.get(), easy) == CURLM_OK) {
        entries.emplace(easy, std::move(entry));
        return;
      }
      step = entry.client->End(CURLE_OUT_OF_MEMORY);
    }
    if (step == HttpSend::Step::Wait) {
      waiting.push_back(std::move(entry));
      return;
    }
    ended.emplace_back(std::move(entry.done), entry.client->Succeeded());
  }

  // Moves every transfer on and reports those that ended; the transfers a
  // report started are moved on at once too, rather than after the next
  // wait.
  void Perform() {
    for (int round = 0; round < 100 && PerformOnce(); ++round) {
    }
  }

  // The reports go out after the bookkeeping, so that a `done` may start or
  // cancel others.  True when a transfer ended.
  bool PerformOnce() {
    if (entries.empty() && waiting.empty()) return false;
    std::vector<std::pair<Done, bool>> ended;
    std::vector<std::pair<Entry, HttpSend::Step>> moved;
    for (std::size_t i = 0; i < waiting.size();) {
      const HttpSend::Step step = waiting[i].client->Advance();
      if (step == HttpSend::Step::Wait) {
        ++i;
        continue;
      }
      moved.emplace_back(std::move(waiting[i]), step);
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& [entry, step] : moved) Place(std::move(entry), step, ended);
    moved.clear();
    if (!entries.empty()) {
      int running = 0;
      const CURLMcode status = curl_multi_perform(multi.get(), &running);
      if (status != CURLM_OK) {
        // The multi handle is of no more use: every transfer ends as failed.
        for (auto& [easy, entry] : entries) {
          curl_multi_remove_handle(multi.get(), easy);
          entry.client->End(CURLE_OUT_OF_MEMORY);
          ended.emplace_back(std::move(entry.done), false);
        }
        entries.clear();
      } else {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
          if (message->msg != CURLMSG_DONE) continue;
          CURL* easy = message->easy_handle;
          const CURLcode result = message->data.result;
          auto it = entries.find(easy);
          if (it == entries.end()) continue;
          Entry entry = std::move(it->second);
          entries.erase(it);
          curl_multi_remove_handle(multi.get(), easy);
          const HttpSend::Step step = entry.client->End(result);
          moved.emplace_back(std::move(entry), step);
        }
        // A redirect goes on as a request of its own.
        for (auto& [entry, step] : moved) Place(std::move(entry), step, ended);
      }
    }
    for (auto& [done, ok] : ended) done(ok);
    return !ended.empty();
  }
};

TransferPool::TransferPool(WaitContext* context, std::size_t maxHostConnections, std::size_t keptConnections)
    : impl_(std::make_unique<Impl>()) {
  impl_->context = context;
  LoadTlsSupport();
  impl_->multi.reset(curl_multi_init());
  if (!impl_->multi) return;
  // Beyond the second bound the oldest idle connection is closed when a
  // transfer ends.  Closing one only to open another to a different host
  // would cost both hosts a handshake, so the cache is kept larger than the
  // connections in use at once.  A pool whose bounds libcurl refuses is no
  // pool: it is left without a handle, like one libcurl could not make.
  if (curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(maxHostConnections)) !=
          CURLM_OK ||
      curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(keptConnections)) != CURLM_OK)
    impl_->multi.reset();
}

TransferPool::~TransferPool() {
  if (impl_) impl_->RemoveAll();
}

bool TransferPool::Start(HttpSend& client, std::string_view method, std::string_view url, Done done) {
  const HttpSend::Step step = client.Begin(method, url, &impl_->memory);
  if (step == HttpSend::Step::Done) return false;
  if (!impl_->multi) {
    client.Abandon();
    return false;
  }
  std::vector<std::pair<Done, bool>> ended;
  impl_->Place(Impl::Entry{&client, std::move(done)}, step, ended);
  if (ended.empty()) return true;
  // It failed as it was put on the multi handle: nothing was sent.
  return false;
}

void TransferPool::Cancel(HttpSend& client) {
  for (const auto& [easy, entry] : impl_->entries) {
    if (entry.client == &client) {
      impl_->Remove(easy);
      return;
    }
  }
  auto& waiting = impl_->waiting;
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->client == &client) {
      client.Abandon();
      waiting.erase(it);
      return;
    }
  }
}

void TransferPool::CancelAll() { impl_->RemoveAll(); }

void TransferPool::Poll() { impl_->Perform(); }

bool TransferPool::WaitUntil(const std::function<bool()>& until) {
  impl_->Perform();
  if (until() || (impl_->entries.empty() && impl_->waiting.empty())) return true;

  ContextWait observed(impl_->context);
  WaitContext* observer = observed.Context();
  while (!until() && (!impl_->entries.empty() || !impl_->waiting.empty())) {
    bool abandoned = false;
    PollObserved(impl_->multi.get(), observer, &abandoned, impl_->WaitingDescriptors());
    if (abandoned) return false;
    impl_->Perform();
  }
  return true;
}

bool TransferPool::WaitUntil(const std::function<bool()>& until, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  impl_->Perform();
  if (until()) return true;
  ContextWait observed(impl_->context);
  WaitContext* observer = observed.Context();
  while (!until()) {
    const Clock::time_point now = Clock::now();
    const bool idle = impl_->entries.empty() && impl_->waiting.empty();
    if (idle && now >= deadline) return true;
    if (!impl_->multi) return true;
    // With nothing under way, the multi handle's wait is the context's
    // alone, cut at the deadline.
    const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int cap = idle ? static_cast<int>(std::clamp<long long>(left, 0, 1000)) : -1;
    bool abandoned = false;
    PollObserved(impl_->multi.get(), observer, &abandoned, impl_->WaitingDescriptors(), cap);
    if (abandoned) return false;
    impl_->Perform();
  }
  return true;
}

void TransferPool::DriveUntil(std::chrono::steady_clock::time_point deadline) {
  // The last wait ends a millisecond before the deadline, so that taking
  // in what came meanwhile is done by then.
  constexpr std::chrono::milliseconds kTakingIn(1);
  impl_->Perform();
  while (impl_->multi && (!impl_->entries.empty() || !impl_->waiting.empty())) {
    const long long left =
        std::chrono::floor<std::chrono::milliseconds>(deadline - kTakingIn - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    bool abandoned = false;
    PollObserved(impl_->multi.get(), nullptr, &abandoned, impl_->WaitingDescriptors(),
                 static_cast<int>(std::min<long long>(left, 1000)));
    impl_->Perform();
  }
}

std::size_t TransferPool::Running() const { return impl_->entries.size() + impl_->waiting.size(); }

std::string TransferPool::HostKey(std::string_view url) {
  const UrlHandle parsed(curl_url());
  if (!parsed) return {};
  const std::string address = EncodeRequestAddress(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  std::string key;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    CurlText text;
    if (curl_url_get(parsed.get(), part, text.Out(), part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK)
      return {};
    key += LowerAscii(text.Get());
    key += ' ';
  }
  return key;
}

}  // namespace pixharbor
