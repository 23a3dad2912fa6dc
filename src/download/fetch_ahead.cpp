// FetchAhead: a window of the run's list from the current address on, whose
// requests are sent in list order as the bounds allow.
#include "download/fetch_ahead.h"

#include <map>
#include <utility>

namespace pixharbor {

FetchAhead::FetchAhead(std::size_t count, AddressAt addressAt, std::shared_ptr<OpenFolder> outputFolder,
                       FetchAheadBounds bounds)
    : count_(count),
      addressAt_(std::move(addressAt)),
      outputFolder_(std::move(outputFolder)),
      bounds_(bounds),
      pool_(bounds.perHost < 1 ? 1 : bounds.perHost) {
  if (bounds_.transfers < 1) bounds_.transfers = 1;
  if (bounds_.perHost < 1) bounds_.perHost = 1;
  if (TransferObserver* observer = ObserverForThisThread()) {
    relay_ = std::make_unique<Relay>(*this, *observer);
    wrapped_ = SetTransferObserver(relay_.get());
  }
}

FetchAhead::~FetchAhead() {
  if (relay_) {
    // One installed after the relay stays installed.
    TransferObserver* current = SetTransferObserver(wrapped_);
    if (current != relay_.get()) SetTransferObserver(current);
  }
  Abandon();
}

void FetchAhead::Relay::Wake() {
  inner_.Wake();
  if (owner_.taking_) return;
  if (inner_.Abandoned()) {
    owner_.Abandon();
  } else {
    owner_.Poll();
  }
}

void FetchAhead::Abandon() {
  abandoned_ = true;
  pool_.CancelAll();
  // The temporary files go with their fetches.
  slots_.clear();
}

void FetchAhead::Poll() {
  if (abandoned_) return;
  pool_.Poll();
  Refill();
}

std::unique_ptr<PictureFetch> FetchAhead::Take(const std::string& address) {
  if (next_ >= count_) return nullptr;
  if (abandoned_) {
    // The user asked to leave: the address ends as a failed fetch, and
    // nothing is sent for it.
    ++next_;
    return std::make_unique<PictureFetch>();
  }
  AddSlots();
  if (slots_.empty() || slots_.front().address != address) return nullptr;
  pool_.Poll();
  Refill();
  taking_ = true;
  const bool stayed = pool_.WaitUntil([this] { return slots_.front().state == Slot::State::Ended; });
  taking_ = false;
  if (!stayed) {
    Abandon();
    ++next_;
    return std::make_unique<PictureFetch>();
  }
  std::unique_ptr<PictureFetch> fetch = std::move(slots_.front().fetch);
  slots_.pop_front();
  ++next_;
  // The requests the bounds now allow go out before the run turns to the
  // picture test.
  Refill();
  pool_.Poll();
  return fetch;
}

void FetchAhead::AddSlots() {
  while (slots_.size() < bounds_.ahead + 1 && next_ + slots_.size() < count_) {
    Slot slot;
    slot.address = addressAt_(next_ + slots_.size());
    slot.host = TransferPool::HostKey(slot.address);
    slots_.push_back(std::move(slot));
  }
}

void FetchAhead::Refill() {
  if (abandoned_ || refilling_) return;
  refilling_ = true;
  AddSlots();

  std::size_t runningAhead = 0;
  std::uint64_t waitingBytes = 0;
  std::map<std::string, std::size_t> perHost;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    const Slot& slot = slots_[k];
    if (slot.state == Slot::State::Running) {
      ++perHost[slot.host];
      if (k > 0) ++runningAhead;
    } else if (slot.state == Slot::State::Ended && k > 0 && slot.fetch) {
      waitingBytes += slot.fetch->received;
    }
  }

  for (std::size_t k = 0; k < slots_.size(); ++k) {
    Slot& slot = slots_[k];
    if (slot.state != Slot::State::Waiting) continue;
    if (k > 0) {
      if (runningAhead + 1 >= bounds_.transfers || waitingBytes > bounds_.waitingBytes) break;
      // A later address of another host may go first; those of one host go
      // in list order.
      if (perHost[slot.host] >= bounds_.perHost) continue;
      ++runningAhead;
    }
    ++perHost[slot.host];
    Send(slot);
  }
  refilling_ = false;
}

void FetchAhead::Send(Slot& slot) {
  slot.state = Slot::State::Running;
  try {
    slot.fetch = PreparePictureFetch(outputFolder_, nullptr);
  } catch (...) {
    // No memory for the client: a failed save, as DownloadPicture ends.
    slot.fetch = std::make_unique<PictureFetch>();
    slot.fetch->raised = true;
    slot.state = Slot::State::Ended;
    return;
  }
  const PictureFetch* fetch = slot.fetch.get();
  if (!pool_.Start(*slot.fetch->client, "GET", slot.address, [this, fetch](bool ok) { Ended(fetch, ok); }))
    slot.state = Slot::State::Ended;
}

void FetchAhead::Ended(const PictureFetch* fetch, bool ok) {
  for (Slot& slot : slots_) {
    if (slot.fetch.get() != fetch) continue;
    slot.fetch->fetched = ok;
    slot.state = Slot::State::Ended;
    break;
  }
  Refill();
}

}  // namespace pixharbor
