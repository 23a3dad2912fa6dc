// Several requests of the HTTP client under way at once, all on one libcurl
// multi handle driven from the calling thread: no thread of its own, and
// nothing moves unless the owner drives the pool (Poll, WaitUntil).
//
// While the owner waits (WaitUntil), the pool's wait context gets its turn
// exactly as during a single request, so the window stays drawn; once the
// context reports that the wait is abandoned, the wait ends at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pixharbor {

class HttpSend;
class WaitContext;

class TransferPool {
 public:
  // Connections the multi handle may hold open at once to one host, and
  // the idle connections it keeps for reuse in all (the oldest goes first).
  // The number of transfers at once is the pool's owner's to bound.
  // `context` (nullptr: none) is served while the pool waits; it must
  // outlive the pool.
  explicit TransferPool(WaitContext* context, std::size_t maxHostConnections = 4, std::size_t keptConnections = 16);
  // Abandons every transfer still under way (their clients stay with their
  // owners, their requests dropped).
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // Called once when the transfer has ended, with what HTTPMethod would
  // have returned; the client is then out of the pool.
  using Done = std::function<void(bool ok)>;

  // Begins `client`'s request and puts it under way.  False when it failed
  // before anything was sent; `done` is then never called.  The client must
  // stay where it is until `done` runs or Cancel takes it out.
  bool Start(HttpSend& client, std::string_view method, std::string_view url, Done done);
  // Drops the transfer of `client`, if it is under way; `done` is not
  // called.
  void Cancel(HttpSend& client);
  // Drops every transfer under way.
  void CancelAll();

  // Takes in what the network has delivered and moves every transfer on as
  // far as it goes without waiting; calls `done` for each that ended.
  void Poll();
  // Drives the transfers, waiting on the network meanwhile, until `until`
  // holds (checked before each wait and after each `done`).  False when the
  // pool's wait context said the wait is abandoned; the transfers
  // are then still under way, for the owner to cancel.
  bool WaitUntil(const std::function<bool()>& until);
  // The same, except that while no transfer is under way it goes on
  // waiting (the context served all the while) until `deadline` has
  // passed, for an owner that has a request to send at that time.
  bool WaitUntil(const std::function<bool()>& until, std::chrono::steady_clock::time_point deadline);

  // Drives the transfers, waiting on the network meanwhile, without serving
  // the wait context, until `deadline` or until none is under way: for an
  // owner that pauses and lets nothing else have its turn, while what the
  // network delivers is taken in.  Its last wait ends one to two
  // milliseconds before the deadline, so that the taking in of what arrived
  // meanwhile seldom runs past it.
  void DriveUntil(std::chrono::steady_clock::time_point deadline);

  std::size_t Running() const;

  // The key of the host an address names, for counting transfers per host:
  // scheme, lower-case host and port; empty when the address does not
  // parse (its request then fails at once anyway).
  static std::string HostKey(std::string_view url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pixharbor
