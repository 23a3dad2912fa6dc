// TinyProxy: tinyproxy in the foreground (-d), with its log in the test's
// own folder at level Info, where each accepted connection and each request
// line is written before the request is forwarded.
#include "tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback_address.h"
#include "temp_dir.h"

extern char** environ;

namespace pixharbor::test {
namespace {

// Lines of `log` that carry `marker`, each from just after it.
std::vector<std::string> LinesAfter(const std::string& log, const std::string& marker) {
  std::vector<std::string> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    found.push_back(line.substr(at + marker.size()));
  }
  return found;
}

}  // namespace

int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

TinyProxy::TinyProxy(std::vector<int> connectPorts, Policy policy) : dir_(std::make_unique<TempDir>()) {
  const std::string logPath = (dir_->Path() / "log").string();
  const std::string filterPath = (dir_->Path() / "filter").string();
  // The filter's one pattern matches every host name.
  if (policy == Policy::kRefuse) WriteFile(filterPath, ".\n");
  if (policy == Policy::kCarryToTestHostOnly) WriteFile(filterPath, "^127\\.0\\.0\\.1$\n");
  // A port found free can be taken by someone else before the proxy binds
  // it; the proxy then ends at once and another port is tried.
  for (int attempt = 0; attempt < 10; ++attempt) {
    port_ = ClosedLoopbackPort();
    std::ostringstream config;
    config << "Port " << port_ << "\nListen 127.0.0.1\nBindSame no\nTimeout 120\nAllow 127.0.0.1\n"
           << "LogFile \"" << logPath << "\"\nLogLevel Info\nMaxClients 50\n";
    for (int p : connectPorts) config << "ConnectPort " << p << "\n";
    if (policy == Policy::kRefuse) config << "Filter \"" << filterPath << "\"\nFilterURLs On\n";
    if (policy == Policy::kCarryToTestHostOnly)
      config << "Filter \"" << filterPath << "\"\nFilterURLs Off\nFilterDefaultDeny Yes\n";
    const std::string configPath = (dir_->Path() / "tinyproxy.conf").string();
    WriteFile(configPath, config.str());

    std::string program = "tinyproxy";
    std::vector<std::string> args = {program, "-d", "-c", configPath};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its notices go to the log; what it prints before it has one is noise.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_->Path() / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    const int spawned = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("tinyproxy cannot be started (package tinyproxy)");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      // Written once the socket listens; a probing connection instead
      // would count as a client.
      if (Log().find("Accepting connections.") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("tinyproxy did not start listening");
    }
    pid_ = -1;
  }
  throw std::runtime_error("tinyproxy found no free port");
}

TinyProxy::~TinyProxy() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string TinyProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyProxy::Log() const { return ReadFile(dir_->Path() / "log"); }

std::vector<std::string> TinyProxy::RequestLines() const {
  std::vector<std::string> lines;
  for (std::string& rest : LinesAfter(Log(), "]: Request (file descriptor ")) {
    const std::size_t colon = rest.find("): ");
    if (colon != std::string::npos) lines.push_back(rest.substr(colon + 3));
  }
  return lines;
}

std::size_t TinyProxy::ConnectionCount() const { return LinesAfter(Log(), "]: Connect (file descriptor ").size(); }

}  // namespace pixharbor::test
