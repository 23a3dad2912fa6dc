// The local test server over cpp-httplib.
#include "test_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace pixharbor::test {
namespace {

// Clients of one batch run reuse their connection for requests that follow
// one another closely; a longer idle time only delays the server's shutdown,
// which waits for idle connections to time out.
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 10000;
constexpr std::size_t kLargeBodyChunk = 64 * 1024;

std::unique_ptr<httplib::Server> MakeServer(Transport transport) {
  ServerCertificate certificate;
  switch (transport) {
    case Transport::kHttp:
      return std::make_unique<httplib::Server>();
    case Transport::kHttps:
      TrustTestCa();
      certificate = TrustedServerCertificate();
      break;
    case Transport::kHttpsUntrusted:
      certificate = UntrustedServerCertificate();
      break;
    case Transport::kHttpsWrongHost:
      certificate = WrongHostServerCertificate();
      break;
  }
  auto server = std::make_unique<httplib::SSLServer>(certificate.certFile.c_str(), certificate.keyFile.c_str());
  if (!server->is_valid()) throw std::runtime_error("test server cannot load " + certificate.certFile);
  return server;
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

TestServer::TestServer(Transport transport, int port)
    : tls_(transport != Transport::kHttp), server_(MakeServer(transport)) {
  // Headers and body go out in separate writes; with Nagle's algorithm the
  // body would wait for the client's delayed acknowledgement (40 ms).
  server_->set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, which would let a second server
  // share a fixed port with one that is still running; a clash must fail.
  server_->set_socket_options([](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  });
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_keep_alive_max_count(kKeepAliveRequests);
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    Record(request);
    // The server sends every body exactly as the test made it: httplib
    // would otherwise compress text bodies for a client that accepts a
    // coding, with brotli at its slowest setting (seconds a megabyte), and
    // the tests and benchmarks would time that encoder instead of the
    // program.  Tests of content codings encode their bodies themselves
    // (content_coding.h).  The request was recorded with the header above;
    // httplib's request object is its own, not const, so it may be changed.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto dispatch = [this](const httplib::Request& request, httplib::Response& response) { Dispatch(request, response); };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);

  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server cannot listen on 127.0.0.1");
  } else {
    if (!server_->bind_to_port("127.0.0.1", port))
      throw std::runtime_error("test server cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = port;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the accept loop runs, so the destructor could
  // otherwise wait forever; the socket already listens, so clients may
  // connect meanwhile.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  server_->stop();
  thread_.join();
}

std::string TestServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::Url(std::string_view target) const { return BaseUrl() + std::string(target); }

void TestServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

void TestServer::ServeBytes(const std::string& path, std::string body, std::string contentType, int status,
                            httplib::Headers extraHeaders) {
  Handle(path, [body = std::move(body), contentType = std::move(contentType), status,
                extraHeaders = std::move(extraHeaders)](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    for (const auto& [name, value] : extraHeaders) response.set_header(name, value);
    response.set_content(body, contentType);
  });
}

void TestServer::ServeRedirect(const std::string& path, std::string location, int status) {
  Handle(path, [location = std::move(location), status](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(location, status);
    response.set_content("<html>moved</html>", "text/html");
  });
}

void TestServer::ServeStall(const std::string& path, std::string head, std::chrono::milliseconds stall,
                            std::string tail) {
  // The provider runs after the handler has returned, so it shares the bytes
  // instead of borrowing them from the handler.
  auto headBytes = std::make_shared<const std::string>(std::move(head));
  auto tailBytes = std::make_shared<const std::string>(std::move(tail));
  Handle(path, [this, headBytes, tailBytes, stall](const httplib::Request&, httplib::Response& response) {
    auto stalled = std::make_shared<bool>(false);
    response.set_content_provider(
        headBytes->size() + tailBytes->size(), "application/octet-stream",
        [this, headBytes, tailBytes, stall, stalled](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          const std::string& head = *headBytes;
          const std::string& tail = *tailBytes;
          if (offset < head.size()) return sink.write(head.data() + offset, head.size() - offset);
          if (!*stalled) {
            *stalled = true;
            if (!Pause(stall)) return false;
          }
          std::size_t done = offset - head.size();
          return sink.write(tail.data() + done, tail.size() - done);
        });
  });
}

void TestServer::ServeTrickle(const std::string& path, std::string body, std::chrono::milliseconds interval,
                              std::string contentType) {
  auto bodyBytes = std::make_shared<const std::string>(std::move(body));
  Handle(path, [this, bodyBytes, interval, contentType = std::move(contentType)](const httplib::Request&,
                                                                                 httplib::Response& response) {
    response.set_content_provider(
        bodyBytes->size(), contentType,
        [this, bodyBytes, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset > 0 && !Pause(interval)) return false;
          if (!sink.write(bodyBytes->data() + offset, 1)) return false;
          {
            std::lock_guard lock(mutex_);
            ++trickledBytes_;
          }
          requestArrived_.notify_all();
          return true;
        });
  });
}

void TestServer::ServeCutOff(const std::string& path, std::string head, std::size_t declaredLength) {
  auto headBytes = std::make_shared<const std::string>(std::move(head));
  Handle(path, [headBytes, declaredLength](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(declaredLength, "application/octet-stream",
                                  [headBytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    // Returning false makes the server drop the connection.
                                    if (offset >= headBytes->size()) return false;
                                    return sink.write(headBytes->data() + offset, headBytes->size() - offset);
                                  });
  });
}

void TestServer::ServeLargeBody(const std::string& path, std::uint64_t size, bool chunked, std::string head,
                                std::string contentType) {
  auto headBytes = std::make_shared<const std::string>(std::move(head));
  Handle(path, [size, chunked, headBytes, contentType = std::move(contentType)](const httplib::Request&,
                                                                                httplib::Response& response) {
    auto fill = [size, headBytes](std::size_t offset, httplib::DataSink& sink) {
      const std::string& head = *headBytes;
      if (offset < head.size()) {
        std::size_t count = std::min<std::size_t>(head.size() - offset, size - offset);
        return sink.write(head.data() + offset, count);
      }
      // The filler repeats every 251 bytes, so one pattern a little longer
      // than a chunk serves every offset without a byte loop.
      static const std::string pattern = [] {
        std::string bytes(kLargeBodyChunk + 251, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = LargeBodyByte(i);
        return bytes;
      }();
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kLargeBodyChunk, size - offset));
      return sink.write(pattern.data() + offset % 251, count);
    };
    if (chunked) {
      response.set_chunked_content_provider(contentType, [size, fill](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
          sink.done();
          return true;
        }
        return fill(offset, sink);
      });
    } else {
      response.set_content_provider(
          size, contentType,
          [fill](std::size_t offset, std::size_t, httplib::DataSink& sink) { return fill(offset, sink); });
    }
  });
}

bool TestServer::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(stopMutex_);
  return !stopSignal_.wait_for(lock, duration, [this] { return stopping_; });
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t TestServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  std::set<std::pair<std::string, int>> connections;
  for (const auto& request : requests_) connections.emplace(request.remoteAddr, request.remotePort);
  return connections.size();
}

bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return requestArrived_.wait_for(lock, timeout, [this, count] { return requests_.size() >= count; });
}

std::size_t TestServer::TrickledBytes() const {
  std::lock_guard lock(mutex_);
  return trickledBytes_;
}

bool TestServer::WaitForTrickledBytes(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return requestArrived_.wait_for(lock, timeout, [this, count] { return trickledBytes_ >= count; });
}

void TestServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void TestServer::Record(const httplib::Request& request) {
  RecordedRequest record{request.method,  request.target,      request.path,       request.version,
                         request.headers, request.remote_addr, request.remote_port};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
  }
  requestArrived_.notify_all();
}

void TestServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(request.path);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("no handler for " + request.path, "text/plain");
    return;
  }
  handler(request, response);
}

int ClosedPort() {
  TestServer probe(Transport::kHttp);
  return probe.Port();
}

}  // namespace pixharbor::test
