// A picture host of a model of the internet on one machine: a plain HTTP/1.1
// server on a loopback address of its own (127.0.0.2 ... work without
// set-up) that answers each request after a delay, as a far-away host
// does, or a dead host of one of the two kinds real result pages point at.
// It counts the connections it holds open, so that a test can see how many
// a client had at once.
//
//   pixharbor::test::ModelHost host("127.0.0.3");
//   host.Serve("/a.png", pngBytes, std::chrono::milliseconds(150));
//   ... host.Url("/a.png") ...
//   EXPECT_LE(host.MostConnectionsAtOnce(), 4u);
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pixharbor::test {

class ModelHost {
 public:
  enum class Kind {
    kAnswering,    // answers every request after its delay
    kSilent,       // accepts connections and never reads from them
    kUnreachable,  // connections never complete: its backlog of one is taken
  };

  // Listens on `address` (a loopback address) at any free port.  Throws
  // std::runtime_error when it cannot.
  explicit ModelHost(std::string address = "127.0.0.1", Kind kind = Kind::kAnswering);
  // Closes every connection and waits for the host's threads.
  ~ModelHost();
  ModelHost(const ModelHost&) = delete;
  ModelHost& operator=(const ModelHost&) = delete;

  std::string Url(const std::string& path) const;
  int Port() const { return port_; }

  // Answers GET `path` with `body` (status 200, or `status`) once `delay`
  // has passed since the request arrived.  Unknown paths get 404 at once.
  void Serve(const std::string& path, std::string body, std::chrono::milliseconds delay = {}, int status = 200);
  // Requests for `path` get no answer until Release(path) (or the host
  // goes); the connection stays open meanwhile.
  void Hold(const std::string& path);
  void Release(const std::string& path);

  // Paths of the requests so far, in the order they arrived.
  std::vector<std::string> Requests() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The most connections that were open at one time.
  std::size_t MostConnectionsAtOnce() const { return mostOpen_.load(); }
  // Connections the host has accepted so far.
  std::size_t ConnectionsAccepted() const { return accepted_.load(); }

  // Requests waiting for their answer at once across every host that
  // shares `counter` (set before the first request), and the most of them.
  struct SharedCount {
    std::atomic<std::size_t> open{0};
    std::atomic<std::size_t> most{0};
  };
  void ShareCount(SharedCount* counter) { shared_ = counter; }

 private:
  struct Answer {
    std::string body;
    std::chrono::milliseconds delay{};
    int status = 200;
    bool held = false;
  };

  void AcceptLoop();
  void ServeConnection(int connection);
  bool WaitFor(const std::string& path, std::chrono::milliseconds delay);

  std::string address_;
  Kind kind_;
  int listener_ = -1;
  int blocker_ = -1;  // the connection that fills an unreachable host's backlog
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  // Open connections, each with whether it still counts as open.
  std::map<int, bool> connections_;
  std::vector<std::thread> workers_;

  std::atomic<std::size_t> open_{0};
  std::atomic<std::size_t> mostOpen_{0};
  std::atomic<std::size_t> accepted_{0};
  SharedCount* shared_ = nullptr;
};

}  // namespace pixharbor::test
