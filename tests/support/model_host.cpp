// ModelHost over plain sockets: a thread that accepts, and a thread per
// connection that reads requests and answers them in turn.
#include "model_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace pixharbor::test {
namespace {

sockaddr_in AddressOf(const std::string& address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1 ||
      (ntohl(socketAddress.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("model host: not a loopback address: " + address);
  return socketAddress;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection closed by
// the client an error here instead of a SIGPIPE that would end the test program.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A failed exchange loads the current value into `seen`. With most at 3 and value 5, a thread that
// stores 6 in between makes the exchange fail, and 5 > 6 then ends the loop with 6 kept.
void RaiseToAtLeast(std::atomic<std::size_t>& most, std::size_t value) {
  std::size_t seen = most.load();
  while (value > seen && !most.compare_exchange_weak(seen, value)) {
  }
}

}  // namespace

// The socket listens before the constructor returns, so a client may connect at once. The
// destructor does not run after a throw, so a failed bind or listen closes the socket by hand.
ModelHost::ModelHost(std::string address, Kind kind) : address_(std::move(address)), kind_(kind) {
  sockaddr_in socketAddress = AddressOf(address_, 0);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("model host: no socket");
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // On Linux a backlog of 0 still has room for one waiting connection, the one blocker_ takes
  // below.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0 ||
      ::listen(listener_, kind_ == Kind::kUnreachable ? 0 : 128) != 0) {
    ::close(listener_);
    throw std::runtime_error("model host: cannot listen on " + address_);
  }
  // Reads back the port the kernel chose, which Url() needs.
  socklen_t length = sizeof(socketAddress);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&socketAddress), &length);
  port_ = ntohs(socketAddress.sin_port);

  switch (kind_) {
    case Kind::kAnswering:
      acceptor_ = std::thread([this] { AcceptLoop(); });
      break;
    case Kind::kSilent:
      // The kernel completes the handshakes; nobody ever reads.
      break;
    case Kind::kUnreachable: {
      // One connection that is never accepted fills the backlog, so the
      // handshakes of every later one go unanswered.
      blocker_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in target = AddressOf(address_, port_);
      if (blocker_ < 0 || ::connect(blocker_, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
        throw std::runtime_error("model host: cannot fill the backlog");
      break;
    }
  }
}

// The order matters. stopping_ is set under the lock, so AcceptLoop adds no connection afterwards;
// the acceptor is joined before the workers because it appends to workers_. The lock is released
// before the joins, since each worker needs it to finish.
ModelHost::~ModelHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // shutdown wakes a worker blocked in recv but leaves the descriptor open; the worker closes it
    // itself.
    for (const auto& [connection, counted] : connections_) ::shutdown(connection, SHUT_RDWR);
  }
  changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  if (blocker_ >= 0) ::close(blocker_);
  ::close(listener_);
}

std::string ModelHost::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

// Keeps the `held` flag, so a path may be held before its answer is set. A request that has
// already arrived keeps the answer it copied.
void ModelHost::Serve(const std::string& path, std::string body, std::chrono::milliseconds delay, int status) {
  std::lock_guard lock(mutex_);
  Answer& answer = answers_[path];
  answer.body = std::move(body);
  answer.delay = delay;
  answer.status = status;
}

// Creates an entry for a path not served yet; once released, it is answered with status 200 and an
// empty body, not 404.
void ModelHost::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_[path].held = true;
}

void ModelHost::Release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    answers_[path].held = false;
  }
  changed_.notify_all();
}

std::vector<std::string> ModelHost::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// changed_ also signals releases and the stop, so the count is tested anew at each wake-up.
bool ModelHost::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void ModelHost::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd ready{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop see stopping_ while no client connects; changed_ cannot wake a
    // poll.
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ++accepted_;
    std::lock_guard lock(mutex_);
    // The destructor may have shut down the known connections since the check above. One added now
    // would miss that, and joining its worker could wait forever.
    if (stopping_) {
      ::close(connection);
      return;
    }
    // A connection the client closed before it opened this one no longer
    // counts, even when its thread has not seen the end yet: on loopback
    // the end arrives before the new connection.
    for (auto& [open, counted] : connections_) {
      pollfd hangUp{open, POLLRDHUP, 0};
      // Clearing `counted` keeps ServeConnection from subtracting the connection again. A client
      // that closes one connection and then opens another is thus counted as 1 at once, not 2.
      if (counted && ::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0) {
        counted = false;
        --open_;
      }
    }
    RaiseToAtLeast(mostOpen_, ++open_);
    connections_.emplace(connection, true);
    workers_.emplace_back([this, connection] { ServeConnection(connection); });
  }
}

// True when the answer is due, false when the host stops. Time spent held counts towards the
// delay: with a delay of 150 ms, a release at 100 ms answers at 150, and one at 400 answers right
// away.
bool ModelHost::WaitFor(const std::string& path, std::chrono::milliseconds delay) {
  const auto end = std::chrono::steady_clock::now() + delay;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return false;
    auto it = answers_.find(path);
    const bool held = it != answers_.end() && it->second.held;
    if (!held && std::chrono::steady_clock::now() >= end) return true;
    if (held) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, end);
    }
  }
}

// Answers the requests of one connection strictly in turn, until the client closes, a send fails
// or the host stops.
void ModelHost::ServeConnection(int connection) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const std::size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      const ssize_t n = ::recv(connection, chunk, sizeof(chunk), 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // "GET /path HTTP/1.1": the target up to its query.
    const std::size_t firstSpace = buffer.find(' ');
    const std::size_t secondSpace = buffer.find(' ', firstSpace + 1);
    // In "GET /a.png?w=2 HTTP/1.1" the spaces are at 3 and 14, which gives "/a.png?w=2" and then
    // "/a.png". Without a query, npos keeps the whole target.
    std::string path = buffer.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    path = path.substr(0, path.find('?'));
    // Bytes after the blank line stay, as they may begin the next request.
    buffer.erase(0, headEnd + 4);

    Answer answer;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      auto it = answers_.find(path);
      if (it != answers_.end()) {
        // Copied, so that Serve can change the entry while this request waits without the lock.
        answer = it->second;
        known = true;
      }
    }
    changed_.notify_all();
    if (!known) {
      answer.status = 404;
      answer.body = "<html>not found</html>";
    }
    if (shared_ != nullptr) RaiseToAtLeast(shared_->most, ++shared_->open);
    const bool answering = WaitFor(path, answer.delay);
    if (shared_ != nullptr) --shared_->open;
    if (!answering) break;
    // Content-Length tells the client where the body ends, as the connection stays open.
    const std::string head = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Other") +
                             "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                             "\r\nContent-Type: image/png\r\n\r\n";
    if (!SendAll(connection, head + answer.body)) break;
  }
  std::lock_guard lock(mutex_);
  // False when AcceptLoop has already subtracted this connection. The entry goes before the close,
  // so a reused descriptor number never meets an old entry.
  if (connections_[connection]) --open_;
  connections_.erase(connection);
  ::close(connection);
}

}  // namespace pixharbor::test
