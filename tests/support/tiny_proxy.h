// A real HTTP proxy for the tests: tinyproxy, started on 127.0.0.1 with a
// configuration file of its own, carrying plain requests and CONNECT
// tunnels to the given ports of the test servers.  Its log tells which
// requests went through it.
//
//   TestServer server;
//   TinyProxy proxy({server.Port()});
//   ::setenv("https_proxy", proxy.Url().c_str(), 1);
//   ...
//   EXPECT_EQ(proxy.RequestLines().at(0), "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1");
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace pixharbor::test {

class TempDir;

class TinyProxy {
 public:
  enum class Policy {
    kCarry,   // forwards every request and tunnel to the allowed ports
    kRefuse,  // answers every request with its filter's refusal (403)
    // Forwards requests and tunnels to the host 127.0.0.1 alone and
    // refuses (403) every other host before connecting or looking it up:
    // a request that should never have reached the proxy reaches no one
    // else through it either, and its request line is still in the log.
    kCarryToTestHostOnly,
  };

  // Starts the proxy on a free port of 127.0.0.1 and waits until it
  // accepts connections; CONNECT is allowed to `connectPorts` only.
  // Throws std::runtime_error when tinyproxy cannot be started.
  explicit TinyProxy(std::vector<int> connectPorts, Policy policy = Policy::kCarry);
  // Ends the proxy and waits for it.
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT", as the proxy variables name a proxy.
  std::string Url() const;

  // The request lines the proxy received so far, in order
  // ("GET http://127.0.0.1:8080/a HTTP/1.1", "CONNECT 127.0.0.1:8443 HTTP/1.1").
  std::vector<std::string> RequestLines() const;
  // Client connections the proxy accepted so far.
  std::size_t ConnectionCount() const;

 private:
  std::string Log() const;

  std::unique_ptr<TempDir> dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
int ClosedLoopbackPort();

}  // namespace pixharbor::test
