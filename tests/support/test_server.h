// A local HTTPS (or plain HTTP) server on 127.0.0.1 for the tests: handlers
// by path, canned answers that misbehave in the ways real servers do, and a
// record of every request that arrived.
//
//   pixharbor::test::TestServer server;                  // any free port, trusted TLS
//   server.ServeBytes("/a.png", pngBytes, "image/png");
//   HttpSend client;
//   client.HTTPMethod("GET", server.Url("/a.png"));
//   EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "Pixharbor/1.4.10.0");
//
// The server runs on threads of its own from construction to destruction;
// handlers run on those threads.  A trusted HTTPS server makes the process
// trust the test authority (TrustTestCa) as it starts.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_certificates.h"

namespace pixharbor::test {

// The port of the search host that the test builds compile in.
inline constexpr int kTestSearchPort = PIXHARBOR_TEST_SEARCH_PORT;

enum class Transport {
  kHttps,           // certificate for 127.0.0.1 signed by the trusted test authority
  kHttpsUntrusted,  // self-signed certificate: verification must fail
  kHttpsWrongHost,  // trusted authority, but the certificate names another host
  kHttp,            // no TLS
};

// One request as the server saw it.
struct RecordedRequest {
  std::string method;
  std::string target;   // request target as sent, percent-encoding and query included
  std::string path;     // decoded path, without the query
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  httplib::Headers headers;
  std::string remoteAddr;
  int remotePort = -1;

  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
  std::size_t HeaderCount(const std::string& name) const { return headers.count(name); }
  // First value of the header, empty when it did not come.
  std::string Header(const std::string& name) const;
};

class TestServer {
 public:
  using Handler = httplib::Server::Handler;

  // Starts listening on 127.0.0.1 at `port` (0: any free port) and serving
  // at once.  Throws std::runtime_error when the port cannot be had.
  explicit TestServer(Transport transport = Transport::kHttps, int port = 0);
  // Stops, wakes every Pause, and waits for the server's threads.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  // "https://127.0.0.1:PORT" (or "http://...").
  std::string BaseUrl() const;
  // BaseUrl() followed by `target`, which starts with "/".
  std::string Url(std::string_view target) const;

  // Answers GET (and HEAD) requests whose decoded path is exactly `path`,
  // whatever the query.  May be called while the server runs; a later call
  // for the same path replaces the handler.  Unknown paths get 404.
  void Handle(const std::string& path, Handler handler);

  // Canned answers.
  // The bytes as they are, with Content-Length.
  void ServeBytes(const std::string& path, std::string body, std::string contentType = "application/octet-stream",
                  int status = 200, httplib::Headers extraHeaders = {});
  // A redirect to `location` (absolute or relative), with a small body of its own.
  void ServeRedirect(const std::string& path, std::string location, int status = 302);
  // Sends the headers (Content-Length of head and tail) and `head`, then
  // nothing for `stall`, then `tail`.
  void ServeStall(const std::string& path, std::string head, std::chrono::milliseconds stall, std::string tail = {});
  // Announces the length of `body` and sends it one byte at a time, the
  // first at once and each further one `interval` after the one before.
  void ServeTrickle(const std::string& path, std::string body, std::chrono::milliseconds interval,
                    std::string contentType = "application/octet-stream");
  // Announces `declaredLength` bytes, sends `head` (shorter) and closes the
  // connection.
  void ServeCutOff(const std::string& path, std::string head, std::size_t declaredLength);
  // A body of `size` bytes made on the fly: `head`, then LargeBodyByte(i) for
  // every later offset i.  With `chunked` no Content-Length is sent.
  void ServeLargeBody(const std::string& path, std::uint64_t size, bool chunked = false, std::string head = {},
                      std::string contentType = "application/octet-stream");
  static char LargeBodyByte(std::uint64_t offset) { return static_cast<char>(offset % 251); }

  // For handlers that hold back their answer: waits `duration`, or less when
  // the server stops.  True when the whole duration passed.
  bool Pause(std::chrono::milliseconds duration);

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Distinct client connections that carried the requests so far.
  std::size_t ConnectionCount() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Bytes that ServeTrickle answers have handed to the connection so far,
  // and a wait until at least `count` have; false on time-out.
  std::size_t TrickledBytes() const;
  bool WaitForTrickledBytes(std::size_t count, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  // The underlying server, for what the helpers above do not cover.  Set it
  // up before the first request is sent.
  httplib::Server& Raw() { return *server_; }

 private:
  void Record(const httplib::Request& request);
  void Dispatch(const httplib::Request& request, httplib::Response& response);

  bool tls_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable requestArrived_;
  std::vector<RecordedRequest> requests_;
  std::size_t trickledBytes_ = 0;
  std::map<std::string, Handler> handlers_;

  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
};

// A port of 127.0.0.1 that nothing listens on as the call returns (a test
// server's, stopped again), for connections that must be refused.
int ClosedPort();

}  // namespace pixharbor::test
