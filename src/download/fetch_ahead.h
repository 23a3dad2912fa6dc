// The requests of a batch run, sent ahead of the run's turn: while the run
// handles one address, the transfers of the addresses after it are already
// under way, so that the run waits on the network for the slowest host
// rather than for every host in turn.  Only the requests and the picture
// tests move ahead: each address's body waits in its temporary file until
// the run takes it, and naming and the save happen at the address's turn,
// in list order, as they always have.
//
// The bodies ahead never cost the run a picture that fetching one address
// at a time would keep: they hold a bounded share of the disk, counted as
// their bytes are written, and when the disk runs out while they are held
// they are dropped and the current address is fetched again, alone.  An
// address whose body ahead was dropped is fetched at its own turn, so no
// address is fetched ahead more than once however its host behaves.
//
// Hosts that limit the requests they take at once lose no picture either: a
// request of a host not yet known to limit them that fails with status 429
// or 503, or whose connection is refused or reset before an answer, is
// asked again once at its address's turn, alone to its host, after the
// wait its Retry-After asked for (at most kMostRetryWait); from then on
// that host gets one request at a time.  Every other failure stands as it
// came, so a host that does not answer still costs one time-out.
//
// A body that has arrived for an address after the current one is tested
// as a picture at once, in a pool of workers (picture_pool.h), under the
// name its first choice of name would give it; the run takes the verdict
// at the address's turn (VerdictAhead) as long as the name it tests under
// then chooses the same decoder, and tests it itself otherwise.  The
// verdict is all that moves ahead: names, the save, Image1 and the pauses
// stay at the address's turn.  Tests held ahead, ended or not, are at most
// two for each worker, so that their scaled copies take little memory.  The
// body of the current address, which arrives at its turn, is tested from
// the moment it is taken, before every test ahead, so that its test runs
// during the pause before the run asks for its verdict.  A verdict is
// waited for only from a test a worker has begun: a test still waiting for
// a worker when its verdict is asked is taken back, and the run tests the
// body itself.
//
// Everything runs on the calling thread over one multi handle
// (transfer_pool.h).  Transfers move on while the run waits in Take, and
// also whenever the run waits on anything else (the picture test, a
// request of its own) under Context(): the wait context it was given,
// wrapped so that its every wake-up also moves them on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "download/single_download.h"
#include "platform/net/transfer_pool.h"
#include "platform/pictures/picture_pixbuf.h"
#include "platform/waits/wait_context.h"
#include "platform/worker/picture_pool.h"

namespace pixharbor {

struct FetchAheadBounds {
  // Transfers under way at once, the current address's included; the
  // addresses after it get at most one fewer, so that the current one never
  // waits for a slot.
  std::size_t transfers = 8;
  // Transfers under way at once to one host (scheme, host and port).
  std::size_t perHost = 4;
  // How far ahead of the current address a request may be sent: the
  // bodies that wait for their turn, ended or still on their way, are at
  // most this many.
  std::size_t ahead = 64;
  // The bodies of the addresses after the current one, ended and still
  // arriving, hold at most this many bytes on disk.  No request ahead is
  // sent while they hold it all; a piece that would pass it drops the body
  // furthest ahead (the piece's own, when no body beyond it holds any),
  // whose address is then fetched at its turn.  After such a drop no
  // request ahead goes out until they hold at most half of it, so that a
  // full share does not start and drop one body after another.  The
  // current address is bound by the picture body bound alone.
  std::uint64_t heldBytes = 256ull << 20;
  // Workers testing the bodies ahead as pictures; 0 tests none ahead.
  std::size_t pictureTests = DefaultPictureTests();
};

// The longest a request asked again waits for the Retry-After of its host.
inline constexpr std::chrono::seconds kMostRetryWait{30};

// The wait for a Retry-After of `seconds` as a host gave it (any value):
// from none to kMostRetryWait.
std::chrono::seconds RetryWait(long long seconds);

// Whether the ended request of `fetch` may have failed only because its host
// took too many requests at once: answered 429 or 503, or its connection
// refused or reset before any answer.
bool HostMayLimitRequests(const PictureFetch& fetch);

class FetchAhead {
 public:
  // For a run of `addresses` (trimmed as the run trims them) into the
  // folder the run opened (null when it could not be opened), serving
  // `context` (nullptr: none) while it waits; nothing is sent before the
  // first Take.  The context must outlive the object.
  FetchAhead(std::vector<std::string> addresses, std::shared_ptr<OpenFolder> outputFolder, WaitContext* context,
             FetchAheadBounds bounds = {});
  // Abandons every transfer under way and drops every waiting body.
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // The ended request of the address at place `index` of the list, when it
  // is the next one: sent now if it was not sent yet, and waited for while
  // the others move on (the wait context is served meanwhile).  Once the
  // context says the wait is abandoned, every transfer is abandoned at once
  // and this one comes back as a failed fetch; nothing is sent after that.
  // Null when `index` is not the next place of the list (or the list is
  // done): the caller then fetches it itself.
  std::unique_ptr<PictureFetch> Take(std::size_t index);

  // The addresses of the run, in list order.
  std::size_t Count() const { return addresses_.size(); }
  const std::string& Address(std::size_t index) const { return addresses_[index]; }
  // The place of the list Take hands out next.
  std::size_t Next() const { return next_; }
  // What the run's other waits are to serve so that the transfers move on
  // while they wait: the given context, wrapped; nullptr without one.
  WaitContext* Context() { return relay_.get(); }

  // The picture test of the body Take handed out last, run ahead: when
  // `path` is that body's file and `nameForDecoder` chooses the decoder its
  // test ahead used, its verdict, waited for if the test still runs (the
  // wait context is served meanwhile); for a picture `*preview` receives
  // its scaled copy.  False once the context says the wait is abandoned
  // (everything is then abandoned).  None when there is
  // no such verdict: the caller tests the file itself.
  std::optional<bool> VerdictAhead(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview);

  // Whether the verdict VerdictAhead gives for the body Take handed out
  // last comes from a test ahead of its turn.  A body that arrived while
  // its address was the current one is tested from Take on, while the run
  // pauses before it asks, in the first worker of the pool that is free;
  // that verdict is the address's own test at its turn.
  bool TakenTestedAhead() const { return takenAhead_; }

  // Gives up every transfer under way, every waiting body and every picture
  // test (their workers are killed); nothing is sent any more.
  void Abandon();

  // Moves the transfers on without waiting and sends what the bounds allow;
  // for the places where the run waits anyway.
  void Poll();

  // One of the run's pauses: nothing of the window has its turn, and it
  // lasts no less than `duration`.  Meanwhile the transfers move on, the
  // requests the bounds allow go out and the bodies that arrive go to their
  // picture tests ahead, as if the network had a thread of its own.
  void Pause(std::chrono::milliseconds duration);

  // Requests under way now.
  std::size_t Running() const { return pool_.Running(); }
  // Bytes the bodies of the addresses after the current one hold now, and
  // the most they held at any one time.
  std::uint64_t HeldBytes() const;
  std::uint64_t PeakHeldBytes() const { return peakHeld_; }

 private:
  struct Slot {
    std::string address;
    std::string host;
    enum class State { Waiting, Running, Ended } state = State::Waiting;
    std::unique_ptr<PictureFetch> fetch;
    // Which sending of the slot the transfer's reports are about; 0 while
    // nothing is sent.
    std::uint64_t serial = 0;
    // Its body was dropped (its temporary file is gone already); the
    // transfer, if still under way, is given up at the next chance.
    bool dropped = false;
    // Fetched only at its turn: a body of it ahead was dropped.
    bool atTurn = false;
    // Bodies ahead were on disk while its body arrived, so a full disk may
    // be theirs rather than its own.
    bool company = false;
    // Asked again at its turn, because its host may limit requests; not
    // sent before `notBefore`.
    bool askedAgain = false;
    // Sent while its host got one request at a time.
    bool sentOneAtATime = false;
    // Asked again after the disk ran out: it waits until no picture test
    // holds a dropped body's file open, so that their room is free.
    bool waitsForTests = false;
    std::chrono::steady_clock::time_point notBefore{};
    // Its picture test ahead, and the name it runs under; 0 while none.
    PicturePool::Ticket test = 0;
    std::string testName;
  };

  // Passes everything to the context it wraps, and on each wake-up moves
  // the transfers on, or gives them all up once the wait is abandoned.  A
  // wait of it is a wait of the context it wraps, so that a wait begun
  // meanwhile on that context itself does not nest its dispatch either.
  class Relay final : public WaitContext {
   public:
    Relay(FetchAhead& owner, WaitContext& inner) : owner_(owner), inner_(inner) {}
    void Started() override { innerWait_.emplace(&inner_); }
    int WakeDescriptor() const override { return inner_.WakeDescriptor(); }
    int MaxWaitMilliseconds() const override { return inner_.MaxWaitMilliseconds(); }
    void Wake() override;
    void Finished() override { innerWait_.reset(); }
    bool Abandoned() const override { return inner_.Abandoned(); }

   private:
    FetchAhead& owner_;
    WaitContext& inner_;
    std::optional<ContextWait> innerWait_;
  };

  void AddSlots();
  void Refill();
  // Sends what the bounds allow; true when the disk ran out on the way and
  // the bounds are to be taken again.
  bool SendAllowed();
  void Send(std::size_t k);
  void Ended(std::uint64_t serial, bool ok);
  // Whether the body piece of `bytes` for the sending `serial` may be
  // written; called from within a transfer, so it only drops bodies and
  // leaves the transfers to Settle.
  bool Admit(std::uint64_t serial, std::size_t bytes);
  // The slot of the sending `serial`; none (slots_.size()) when it is gone.
  std::size_t IndexOf(std::uint64_t serial) const;
  std::size_t RunningAhead() const;
  void DropBody(std::size_t k);
  // The disk ran out for the body of slot `k`: the bodies ahead go, and the
  // current address is fetched again, alone, when it had company.
  void DiskFull(std::size_t k);
  // Whether `slot` still waits for the picture tests under way; if so, it
  // is looked at again a moment later.
  bool HeldByTests(Slot& slot);
  // Gives up the transfers of dropped bodies; their slots wait again.
  void Settle();
  // The request of slot `k` ended as a host that limits requests ends one:
  // its host gets one at a time from now on, and it is asked again at its
  // turn.  False when it is not to be asked again.
  bool AskAgainAtTurn(std::size_t k);
  // Transfers at once to `host`.
  std::size_t HostBound(const std::string& host) const;
  // Starts the picture tests of the bodies ahead that have arrived, in list
  // order, as far as the bound of tests held allows.
  void TestArrived();
  // Takes the ended request of the current address out of the list, with
  // its picture test (starting one if none ran ahead).
  std::unique_ptr<PictureFetch> HandOutFront();
  // Starts the picture test of the body just taken, of `address`, before
  // the tests ahead that wait for a worker.
  void TestAtTurn(const PictureFetch& fetch, const std::string& address);
  // Forgets the picture test of a slot whose body goes.
  void ForgetTest(Slot& slot);

  std::vector<std::string> addresses_;
  std::shared_ptr<OpenFolder> outputFolder_;
  FetchAheadBounds bounds_;
  // The list from the current address on: slots_[k] is the place next_ + k.
  std::size_t next_ = 0;
  std::deque<Slot> slots_;
  bool abandoned_ = false;
  bool refilling_ = false;
  std::uint64_t serials_ = 0;
  std::uint64_t peakHeld_ = 0;
  // A body ahead was dropped for the byte bound: no request ahead until the
  // bodies ahead hold at most half of it.
  bool drained_ = false;
  // No request ahead while the current address is before this place: set
  // when the disk ran out, so that the current one is fetched alone.
  std::size_t aloneUntil_ = 0;
  // Inside Take's own wait, which moves the transfers itself.
  bool taking_ = false;
  // Hosts that get one request at a time: they may limit requests.
  std::set<std::string> oneAtATime_;
  // Made before the pool and the tests, which serve it.
  std::unique_ptr<Relay> relay_;
  // The picture tests ahead; made at the first.
  std::unique_ptr<PicturePool> tests_;
  // The test ahead of the body Take handed out last, its file's path and
  // the name it ran under.
  PicturePool::Ticket takenTest_ = 0;
  std::string takenPath_;
  std::string takenName_;
  // That test began ahead of the body's turn.
  bool takenAhead_ = false;
  // Declared last: it goes first, taking the transfers out of its multi
  // handle before their clients go.
  TransferPool pool_;
};

}  // namespace pixharbor
