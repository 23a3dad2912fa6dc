// FetchAhead: a window of the run's list from the current address on, whose
// requests are sent in list order as the bounds allow.
#include "download/fetch_ahead.h"

#include <algorithm>
#include <map>
#include <utility>

#include "download/file_name.h"
#include "platform/files/read_by_path.h"
#include "platform/net/http_failure.h"
#include "platform/net/http_send.h"
#include "platform/waits/pause.h"
#include "text/picture_format.h"

namespace pixharbor {

using Clock = std::chrono::steady_clock;

namespace {

// Which decoder a name gives a file: the format of its extension, or the
// content's signature when it has none; two names with the same choice get
// the same verdict for the same bytes.
int DecoderChoice(const std::string& name) {
  const std::string extension = DecoderExtension(name);
  if (extension.empty()) return -1;
  return static_cast<int>(FormatOfExtension(extension));
}

// The name the body of `address` is first offered to be saved under, as
// the save names it.
std::string FirstName(const std::string& address) {
  const std::string fullName = FileNameFromAddress(address);
  return ShortenFileName(fullName, FileExtension(fullName));
}

}  // namespace

std::chrono::seconds RetryWait(long long seconds) {
  if (seconds <= 0) return std::chrono::seconds(0);
  return std::chrono::seconds(std::min<long long>(seconds, kMostRetryWait.count()));
}

bool HostMayLimitRequests(const PictureFetch& fetch) {
  if (!fetch.client) return false;
  const HttpSend& client = *fetch.client;
  if (fetch.fetched) return client.ResultCode == 429 || client.ResultCode == 503;
  switch (client.LastFailure()) {
    case HttpFailure::Refused:
    case HttpFailure::ClosedUnanswered:
      return true;
    case HttpFailure::ConnectionLost:
      // Reset before the status line: no answer at all.
      return client.ResultCode == 0;
    default:
      return false;
  }
}

FetchAhead::FetchAhead(std::vector<std::string> addresses, std::shared_ptr<OpenFolder> outputFolder,
                       WaitContext* context, FetchAheadBounds bounds)
    : addresses_(std::move(addresses)),
      outputFolder_(std::move(outputFolder)),
      bounds_(bounds),
      relay_(context != nullptr ? std::make_unique<Relay>(*this, *context) : nullptr),
      pool_(relay_.get(), bounds.perHost < 1 ? 1 : bounds.perHost) {
  if (bounds_.transfers < 1) bounds_.transfers = 1;
  if (bounds_.perHost < 1) bounds_.perHost = 1;
}

FetchAhead::~FetchAhead() { Abandon(); }

void FetchAhead::Relay::Wake() {
  if (innerWait_ && innerWait_->Context() != nullptr) inner_.Wake();
  if (owner_.taking_) return;
  if (inner_.Abandoned()) {
    owner_.Abandon();
  } else {
    owner_.Poll();
  }
}

void FetchAhead::Abandon() {
  abandoned_ = true;
  if (tests_) tests_->Stop();
  takenTest_ = 0;
  pool_.CancelAll();
  // The temporary files go with their fetches.
  slots_.clear();
}

void FetchAhead::Poll() {
  if (abandoned_) return;
  pool_.Poll();
  Refill();
}

void FetchAhead::Pause(std::chrono::milliseconds duration) {
  const Clock::time_point end = Clock::now() + duration;
  if (!abandoned_) {
    Refill();
    pool_.DriveUntil(end);
  }
  PauseUntil(end);
}

std::uint64_t FetchAhead::HeldBytes() const {
  std::uint64_t held = 0;
  for (std::size_t k = 1; k < slots_.size(); ++k) {
    const Slot& slot = slots_[k];
    if (slot.fetch && slot.fetch->body) held += slot.fetch->body->Size();
  }
  return held;
}

std::unique_ptr<PictureFetch> FetchAhead::Take(std::size_t index) {
  if (next_ >= addresses_.size() || index != next_) return nullptr;
  if (abandoned_) {
    // The user asked to leave: the address ends as a failed fetch, and
    // nothing is sent for it.
    ++next_;
    return std::make_unique<PictureFetch>();
  }
  AddSlots();
  if (slots_.empty()) return nullptr;
  pool_.Poll();
  Refill();
  taking_ = true;
  // A body dropped meanwhile frees its transfer's place for another, and a
  // current address whose disk ran out is sent again: both on the way.  An
  // address asked again waits for its time while the others move on.
  bool stayed = true;
  while (stayed && slots_.front().state != Slot::State::Ended) {
    stayed = pool_.WaitUntil(
        [this] {
          Refill();
          return slots_.front().state == Slot::State::Ended;
        },
        slots_.front().notBefore);
    // Nothing else under way and its time has come: it goes now.
    if (stayed && slots_.front().state == Slot::State::Waiting && pool_.Running() == 0 &&
        Clock::now() >= slots_.front().notBefore && !HeldByTests(slots_.front()))
      Send(0);
  }
  taking_ = false;
  if (!stayed) {
    Abandon();
    ++next_;
    return std::make_unique<PictureFetch>();
  }
  std::unique_ptr<PictureFetch> fetch = HandOutFront();
  // The requests the bounds now allow go out before the run turns to the
  // picture test.
  Refill();
  pool_.Poll();
  return fetch;
}

std::unique_ptr<PictureFetch> FetchAhead::HandOutFront() {
  std::unique_ptr<PictureFetch> fetch = std::move(slots_.front().fetch);
  if (tests_ && takenTest_ != 0) tests_->Drop(takenTest_);
  takenTest_ = slots_.front().test;
  takenName_ = std::move(slots_.front().testName);
  takenPath_ = fetch && fetch->body ? fetch->body->ReadPath() : std::string();
  takenAhead_ = takenTest_ != 0;
  const std::string address = std::move(slots_.front().address);
  slots_.pop_front();
  ++next_;
  // Its transfer is over: nothing of it calls back any more.
  fetch->admit = nullptr;
  if (takenTest_ == 0) TestAtTurn(*fetch, address);
  return fetch;
}

void FetchAhead::AddSlots() {
  while (slots_.size() < bounds_.ahead + 1 && next_ + slots_.size() < addresses_.size()) {
    Slot slot;
    slot.address = addresses_[next_ + slots_.size()];
    slot.host = TransferPool::HostKey(slot.address);
    slots_.push_back(std::move(slot));
  }
}

void FetchAhead::Refill() {
  if (abandoned_ || refilling_) return;
  refilling_ = true;
  do {
    Settle();
    AddSlots();
  } while (SendAllowed());
  TestArrived();
  refilling_ = false;
}

bool FetchAhead::SendAllowed() {
  std::size_t runningAhead = RunningAhead();
  const std::uint64_t held = HeldBytes();
  if (drained_ && held <= bounds_.heldBytes / 2) drained_ = false;
  const bool mayGoAhead = !drained_ && held < bounds_.heldBytes && next_ >= aloneUntil_;
  std::map<std::string, std::size_t> perHost;
  for (const Slot& slot : slots_)
    if (slot.state == Slot::State::Running) ++perHost[slot.host];
  const Clock::time_point now = Clock::now();

  for (std::size_t k = 0; k < slots_.size(); ++k) {
    Slot& slot = slots_[k];
    if (slot.state != Slot::State::Waiting) continue;
    if (k > 0) {
      if (!mayGoAhead || runningAhead + 1 >= bounds_.transfers) break;
      // A later address of another host may go first; those of one host go
      // in list order.
      if (slot.atTurn || perHost[slot.host] >= HostBound(slot.host)) continue;
      ++runningAhead;
    } else if (now < slot.notBefore || HeldByTests(slot) ||
               (oneAtATime_.count(slot.host) > 0 && perHost[slot.host] > 0)) {
      // The current address waits for its time, or alone to its host for
      // the host's other request to end; its host's later addresses wait
      // behind it.
      ++perHost[slot.host];
      continue;
    }
    ++perHost[slot.host];
    Send(k);
    if (slot.state == Slot::State::Ended && DiskRanOut(*slot.fetch) && slot.company) {
      DiskFull(k);
      return true;
    }
  }
  return false;
}

void FetchAhead::Send(std::size_t k) {
  Slot& slot = slots_[k];
  slot.state = Slot::State::Running;
  slot.serial = ++serials_;
  slot.sentOneAtATime = oneAtATime_.count(slot.host) > 0;
  // Beside a body ahead, or itself ahead beside the current one.
  slot.company = k > 0 || HeldBytes() > 0 || RunningAhead() > 0;
  try {
    slot.fetch = PreparePictureFetch(outputFolder_, nullptr);
  } catch (...) {
    // No memory for the client: a failed save, as DownloadPicture ends.
    slot.fetch = std::make_unique<PictureFetch>();
    slot.fetch->raised = true;
    slot.state = Slot::State::Ended;
    return;
  }
  // No file for the body on a full disk: nothing is sent while room may
  // still be made; alone, the body is received and dropped as always.
  if (DiskRanOut(*slot.fetch) && slot.company) {
    slot.state = Slot::State::Ended;
    return;
  }
  const std::uint64_t serial = slot.serial;
  slot.fetch->admit = [this, serial](std::size_t bytes) { return Admit(serial, bytes); };
  if (!pool_.Start(*slot.fetch->client, "GET", slot.address, [this, serial](bool ok) { Ended(serial, ok); }))
    slot.state = Slot::State::Ended;
}

void FetchAhead::Ended(std::uint64_t serial, bool ok) {
  const std::size_t k = IndexOf(serial);
  if (k < slots_.size() && !slots_[k].dropped) {
    Slot& slot = slots_[k];
    slot.fetch->fetched = ok;
    slot.state = Slot::State::Ended;
    if (!AskAgainAtTurn(k) && DiskRanOut(*slot.fetch) && slot.company) DiskFull(k);
  }
  Refill();
}

bool FetchAhead::Admit(std::uint64_t serial, std::size_t bytes) {
  const std::size_t k = IndexOf(serial);
  if (k >= slots_.size() || slots_[k].dropped) return false;
  if (k == 0) return true;
  std::uint64_t held = HeldBytes();
  while (held + bytes > bounds_.heldBytes) {
    // The body furthest ahead goes first: the nearer ones are needed sooner.
    std::size_t furthest = k;
    for (std::size_t j = slots_.size() - 1; j > k; --j) {
      const Slot& other = slots_[j];
      if (other.fetch && other.fetch->body && other.fetch->body->Size() > 0) {
        furthest = j;
        break;
      }
    }
    if (furthest == k) {
      DropBody(k);
      return false;
    }
    held -= slots_[furthest].fetch->body->Size();
    DropBody(furthest);
  }
  Slot& current = slots_.front();
  if (current.state == Slot::State::Running) current.company = true;
  peakHeld_ = std::max(peakHeld_, held + bytes);
  return true;
}

std::size_t FetchAhead::IndexOf(std::uint64_t serial) const {
  for (std::size_t k = 0; k < slots_.size(); ++k)
    if (slots_[k].serial == serial && serial != 0) return k;
  return slots_.size();
}

std::size_t FetchAhead::RunningAhead() const {
  std::size_t running = 0;
  for (std::size_t k = 1; k < slots_.size(); ++k)
    if (slots_[k].state == Slot::State::Running) ++running;
  return running;
}

void FetchAhead::DropBody(std::size_t k) {
  Slot& slot = slots_[k];
  // The file goes at once, so that its room is free before the next piece
  // of any transfer is written.
  ForgetTest(slot);
  if (slot.fetch) slot.fetch->body.reset();
  slot.dropped = true;
  slot.atTurn = true;
  drained_ = true;
}

void FetchAhead::DiskFull(std::size_t k) {
  for (std::size_t j = 1; j < slots_.size(); ++j)
    if (slots_[j].fetch && !slots_[j].dropped) DropBody(j);
  // What fetching one address at a time would do from here on: the current
  // address alone, nothing ahead until it is taken.
  aloneUntil_ = next_ + 1;
  if (k == 0) {
    Slot& current = slots_.front();
    ForgetTest(current);
    current.fetch.reset();
    current.serial = 0;
    current.state = Slot::State::Waiting;
    current.waitsForTests = true;
  }
}

bool FetchAhead::HeldByTests(Slot& slot) {
  if (!slot.waitsForTests) return false;
  if (tests_ && tests_->Testing() > 0) {
    // A test ends within its limits; meanwhile the run waits in short
    // steps, serving the window.
    slot.notBefore = Clock::now() + std::chrono::milliseconds(20);
    return true;
  }
  slot.waitsForTests = false;
  return false;
}

void FetchAhead::Settle() {
  for (Slot& slot : slots_) {
    if (!slot.dropped) continue;
    if (slot.state == Slot::State::Running) pool_.Cancel(*slot.fetch->client);
    ForgetTest(slot);
    slot.fetch.reset();
    slot.serial = 0;
    slot.state = Slot::State::Waiting;
    slot.dropped = false;
  }
}

bool FetchAhead::AskAgainAtTurn(std::size_t k) {
  Slot& slot = slots_[k];
  // Sent alone to its host, or asked again already: the failure stands.
  if (slot.askedAgain || slot.sentOneAtATime || !HostMayLimitRequests(*slot.fetch)) return false;
  const std::chrono::seconds wait =
      slot.fetch->fetched ? RetryWait(slot.fetch->client->LastRetryAfter()) : std::chrono::seconds(0);
  oneAtATime_.insert(slot.host);
  // Its answer and its temporary file go; the transfer has ended already.
  ForgetTest(slot);
  slot.fetch.reset();
  slot.serial = 0;
  slot.state = Slot::State::Waiting;
  slot.atTurn = true;
  slot.askedAgain = true;
  slot.notBefore = Clock::now() + wait;
  return true;
}

std::size_t FetchAhead::HostBound(const std::string& host) const {
  return oneAtATime_.count(host) > 0 ? 1 : bounds_.perHost;
}

std::optional<bool> FetchAhead::VerdictAhead(const std::string& path, const std::string& nameForDecoder,
                                             PixbufPtr* preview) {
  if (!tests_ || takenTest_ == 0 || path != takenPath_ || DecoderChoice(nameForDecoder) != DecoderChoice(takenName_))
    return std::nullopt;
  // A test no worker has begun may wait behind others for long (each
  // within its limits): the caller's own test of the body goes first.
  if (tests_->Withdraw(takenTest_)) {
    takenTest_ = 0;
    return std::nullopt;
  }
  std::optional<PicturePool::Outcome> outcome = tests_->Await(takenTest_);
  if (!outcome) {
    // The user asked to leave, or everything was given up meanwhile.
    Abandon();
    return false;
  }
  switch (outcome->verdict) {
    case PictureVerdict::NotTested:
      return std::nullopt;
    case PictureVerdict::NoPicture:
      return false;
    case PictureVerdict::Picture:
      break;
  }
  if (preview != nullptr) *preview = std::move(outcome->preview);
  return true;
}

void FetchAhead::TestArrived() {
  if (abandoned_ || bounds_.pictureTests == 0) return;
  std::size_t held = tests_ ? tests_->Held() : 0;
  const std::size_t bound = 2 * bounds_.pictureTests;
  // The current address is tested at its turn, which has come.
  for (std::size_t k = 1; k < slots_.size() && held < bound; ++k) {
    Slot& slot = slots_[k];
    if (slot.state != Slot::State::Ended || slot.test != 0 || slot.dropped || !slot.fetch || !slot.fetch->fetched ||
        !slot.fetch->body || slot.fetch->body->Size() == 0)
      continue;
    FileDescriptor file = OpenToRead(slot.fetch->body->ReadPath());
    if (file.Get() < 0) continue;
    if (!tests_)
      tests_ = std::make_unique<PicturePool>(bounds_.pictureTests, PictureWorkerExecutable(), PictureWorkerLimits{},
                                             relay_.get());
    slot.testName = FirstName(slot.address);
    slot.test = tests_->Submit(std::move(file), slot.testName);
    if (slot.test == 0) return;
    ++held;
  }
}

void FetchAhead::TestAtTurn(const PictureFetch& fetch, const std::string& address) {
  if (abandoned_ || bounds_.pictureTests == 0 || !fetch.fetched || fetch.writeFailed || !fetch.body ||
      fetch.body->Size() == 0)
    return;
  FileDescriptor file = OpenToRead(takenPath_);
  if (file.Get() < 0) return;
  if (!tests_)
    tests_ = std::make_unique<PicturePool>(bounds_.pictureTests, PictureWorkerExecutable(), PictureWorkerLimits{},
                                           relay_.get());
  takenName_ = FirstName(address);
  // It goes before the tests ahead: its verdict is needed first.  Should no
  // worker be free for it by then, VerdictAhead takes it back.
  takenTest_ = tests_->Submit(std::move(file), takenName_, PicturePool::Place::First);
}

void FetchAhead::ForgetTest(Slot& slot) {
  if (tests_ && slot.test != 0) tests_->Drop(slot.test);
  slot.test = 0;
}

}  // namespace pixharbor
