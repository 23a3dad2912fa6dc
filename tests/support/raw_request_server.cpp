/*
 * Answers HTTPS requests from a single thread, one connection at a time, and keeps their raw heads
 * for the test. Serve waits on the listening socket and on a pipe, and passes an accepted
 * connection to Answer, which records the head and then sends the page. The test's threads share
 * heads_ with it under mutex_, and headArrived_ wakes those that wait.
 */
#include "raw_request_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "loopback_address.h"
#include "test_certificates.h"

namespace pixharbor::test {
namespace {

// A head longer than this is kept cut off there: no client of ours sends
// one, and a broken one must not make the test server grow without end.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// A client that stops sending or reading holds the server this long at most.
constexpr int kSocketTimeoutSeconds = 10;

}  // namespace

void RawRequestServer::ContextFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

RawRequestServer::RawRequestServer(int port, std::string page)
    : page_(std::move(page)), context_(SSL_CTX_new(TLS_server_method())) {
  TrustTestCa();
  const ServerCertificate certificate = TrustedServerCertificate();
  if (!context_ || SSL_CTX_use_certificate_chain_file(context_.get(), certificate.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_.get(), certificate.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("raw request server cannot load " + certificate.certFile);
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = Loopback(port);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed by hand;
    // context_ frees itself.
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("raw request server cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  // Started last, because the thread uses the listener, the pipe and the context set up above.
  thread_ = std::thread([this] { Serve(); });
}

RawRequestServer::~RawRequestServer() {
  const char stop = 's';
  (void)!write(stopPipe_[1], &stop, 1);
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void RawRequestServer::Serve() {
  for (;;) {
    pollfd watched[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    // Looked at before the listener, so a stop wins over a client still in the queue.
    if (watched[1].revents != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const timeval timeout{kSocketTimeoutSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Answer(connection);
    close(connection);
  }
}

void RawRequestServer::Answer(int connection) {
  SSL* ssl = SSL_new(context_.get());
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, connection);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buffer[4096];
    // The whole head is searched after each read, since the empty line may be split between two
    // reads. The size is tested before a read, so a head can reach 65535 + 4096 = 69631 bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    if (!head.empty()) {
      const std::size_t end = head.find("\r\n\r\n");
      // Drops body bytes that came along: after "GET / HTTP/1.1" the ending is found at 14, and 18
      // bytes stay. A head broken off by the client is kept as it came.
      if (end != std::string::npos) head.resize(end + 4);
      {
        // Stored before the page goes out, so a client that has its answer finds its head already
        // here.
        std::lock_guard lock(mutex_);
        heads_.push_back(std::move(head));
      }
      headArrived_.notify_all();
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page_.size()) +
          "\r\nConnection: close\r\n\r\n" + page_;
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
  }
  // This leaves the socket open; Serve closes it however Answer returns.
  SSL_free(ssl);
}

std::vector<std::string> RawRequestServer::Heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

bool RawRequestServer::WaitForHeads(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts the heads held now, so the count starts over after ClearHeads.
  return headArrived_.wait_for(lock, timeout, [&] { return heads_.size() >= count; });
}

void RawRequestServer::ClearHeads() {
  std::lock_guard lock(mutex_);
  heads_.clear();
}

}  // namespace pixharbor::test
