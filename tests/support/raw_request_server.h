// A local HTTPS server on 127.0.0.1 that keeps the head of every request
// byte for byte as the client sent it (request line, each header line in
// the client's order and spelling, the empty line), for tests that compare
// what goes out on the wire; the test server (test_server.h) keeps the
// parsed form only.  Every request is answered with the same page, and the
// connection is closed after it.
//
//   RawRequestServer search(kTestSearchPort, "<html>...</html>");
//   ... the program searches ...
//   ASSERT_TRUE(search.WaitForHeads(1, kStateBound));
//   EXPECT_EQ(search.Heads()[0], other.Heads()[0]);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace pixharbor::test {

class RawRequestServer {
 public:
  // Listens on 127.0.0.1:`port` with the trusted test certificate (and
  // makes this process and its children trust the test authority), and
  // answers every request with `page` as text/html.  Throws
  // std::runtime_error when the port or the certificate cannot be had.
  RawRequestServer(int port, std::string page);
  // Stops listening and waits for the server's thread.
  ~RawRequestServer();
  RawRequestServer(const RawRequestServer&) = delete;
  RawRequestServer& operator=(const RawRequestServer&) = delete;

  // The request heads so far, in arrival order, each up to and including
  // the empty line that ends it.
  std::vector<std::string> Heads() const;
  // Waits until at least `count` heads have arrived; false on time-out.
  bool WaitForHeads(std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearHeads();

 private:
  struct ContextFree {
    void operator()(ssl_ctx_st* context) const;
  };
  void Serve();
  void Answer(int connection);

  std::string page_;
  std::unique_ptr<ssl_ctx_st, ContextFree> context_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable headArrived_;
  std::vector<std::string> heads_;
};

}  // namespace pixharbor::test
