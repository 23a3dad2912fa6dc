// Starting and stopping the test's own nginx.
#include "nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback_address.h"
#include "test_certificates.h"
#include "test_server.h"

// Runs a private nginx for a test as a child process, from a configuration generated in a
// temporary folder. Start makes up to five attempts through TryStart, which picks ports, writes
// the configuration, spawns nginx and polls until the three ports accept connections. The object's
// state is the folder, the ports and the child's process id, where -1 means that no child is held.
// Stop ends and reaps the child, and runs before each attempt and on destruction. The log readers
// open the files in the folder afresh at each call, so they need no contact with the process.
extern char** environ;

namespace pixharbor::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns one TCP socket for the length of a scope; copying is deleted so that the descriptor is
// closed only once. A failed creation leaves -1, which callers must check through Get.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A port that was free a moment ago.  Another process may take it before
// nginx binds it; Start then tries again with other ports.  The fixed port
// of the test search host is never chosen, since the window tests need it.
int FreePort() {
  for (;;) {
    Socket socket;
    sockaddr_in address = Loopback(0);
    if (socket.Get() < 0 || ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("no free port on 127.0.0.1");
    // Binding to port 0 lets the kernel choose, so the number has to be read back. The socket
    // never listens and is closed on return, which leaves the port for nginx to bind.
    socklen_t length = sizeof address;
    ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    if (port != kTestSearchPort) return port;
  }
}

// A completed TCP connection is enough; no TLS handshake is tried, and the connection is dropped
// on return.
bool Accepts(int port) {
  Socket socket;
  sockaddr_in address = Loopback(port);
  return socket.Get() >= 0 && ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A missing or empty file gives an empty string, so the logs can be asked for before nginx has
// made them.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// As root the workers would otherwise run as "nobody", who cannot read the
// test's folders; as anyone else nginx keeps the current user anyway.
std::string UserDirective() {
  if (::geteuid() != 0) return {};
  const passwd* user = ::getpwuid(::geteuid());
  const group* group = ::getgrgid(::getegid());
  if (user == nullptr || group == nullptr) return {};
  return std::string("user ") + user->pw_name + " " + group->gr_name + ";\n";
}

// `locations` goes in verbatim, so it must consist of complete directives.
std::string ServerBlock(int port, const ServerCertificate& certificate, const fs::path& documents,
                        const std::string& locations) {
  return "  server {\n"
         "    listen 127.0.0.1:" +
         std::to_string(port) +
         " ssl;\n"
         "    ssl_certificate " +
         certificate.certFile +
         ";\n"
         "    ssl_certificate_key " +
         certificate.keyFile +
         ";\n"
         "    root " +
         documents.string() + ";\n" + locations + "\n  }\n";
}

}  // namespace

NginxServer::NginxServer() : documents_(folder_.Path() / "documents") {
  fs::create_directories(documents_);
  // nginx makes the last level of its temporary paths itself but not their parent, so this one
  // must exist beforehand.
  fs::create_directories(folder_.Path() / "temp");
}

// The body runs before the members are destroyed, so nginx is gone before its folder object is.
NginxServer::~NginxServer() { Stop(); }

void NginxServer::Start(const std::string& locations) {
  TrustTestCa();
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (TryStart(locations)) return;
    // Only a port taken meanwhile is worth another try.
    if (ErrorLog().find("Address already in use") == std::string::npos) break;
  }
  throw std::runtime_error("nginx did not start:\n" + ErrorLog());
}

// Returns false when nginx exits early or is not reachable in time; a missing free port or a
// failed spawn throws instead, which ends Start without another attempt.
bool NginxServer::TryStart(const std::string& locations) {
  Stop();
  // The order matches the enumerators of Listener, and the three server blocks below use the same
  // indices. URLs built before a new start go stale here.
  for (int& port : ports_) port = FreePort();
  const fs::path root = folder_.Path();
  const fs::path temp = root / "temp";
  // The request URI followed by a space must stay first in the log format, because WaitForLogLine
  // matches on that. A header that was not sent is logged as "-", as in "/a.png 200 te=- ce=-
  // 4000".
  const std::string config = UserDirective() + "worker_processes 1;\n" + "error_log " + (root / "error.log").string() +
                             " info;\n"
                             "events { worker_connections 512; }\n"
                             "http {\n"
                             "  log_format faults '$request_uri $status te=$sent_http_transfer_encoding "
                             "ce=$sent_http_content_encoding $body_bytes_sent';\n"
                             "  access_log " +
                             (root / "access.log").string() +
                             " faults;\n"
                             "  client_body_temp_path " +
                             (temp / "body").string() + ";\n  proxy_temp_path " + (temp / "proxy").string() +
                             ";\n  fastcgi_temp_path " + (temp / "fastcgi").string() + ";\n  uwsgi_temp_path " +
                             (temp / "uwsgi").string() + ";\n  scgi_temp_path " + (temp / "scgi").string() +
                             ";\n"
                             "  types { text/html html; image/png png; image/jpeg jpg jpeg; }\n"
                             "  default_type application/octet-stream;\n"
                             "  sendfile on;\n"
                             "  keepalive_requests 10000;\n" +
                             ServerBlock(ports_[0], TrustedServerCertificate(), documents_, locations) +
                             ServerBlock(ports_[1], UntrustedServerCertificate(), documents_, locations) +
                             ServerBlock(ports_[2], WrongHostServerCertificate(), documents_, locations) + "}\n";
  const fs::path configFile = root / "nginx.conf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before nginx reads it.
  std::ofstream(configFile) << config;
  fs::remove(root / "error.log");

  const std::string prefixArgument = root.string() + "/";
  // With "daemon off" nginx stays our direct child, so the spawned process id is the master's and
  // waitpid works on it.
  const std::string globals = "daemon off; pid " + (root / "nginx.pid").string() + ";";
  const std::string configArgument = configFile.string();
  const std::string logFile = (root / "nginx.out").string();
  std::vector<std::string> arguments = {"nginx", "-p", prefixArgument, "-c", configArgument, "-g", globals};
  std::vector<char*> argv;
  // These pointers lead into `arguments`, which must not change until the spawn is done.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The actions run in the order added, so standard error joins the file just opened as standard
  // output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A group of its own, so that the workers can be ended with the master
  // should it not stop in time.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child, which is what lets Stop signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, PIXHARBOR_NGINX, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) throw std::runtime_error("cannot start nginx: " + std::string(std::strerror(spawned)));
  pid_ = pid;

  // Generous: the suite runs a test on every core.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    int status = 0;
    // An early exit, for instance over a bad configuration, is reaped here; clearing pid_ keeps
    // Stop from signalling a number that may since belong to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Accepts(ports_[0]) && Accepts(ports_[1]) && Accepts(ports_[2])) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;
  // SIGTERM: the master ends its workers and leaves at once.
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  // 0 means still running; both the reaped id and an error end the loop.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

// Gives 0 until the first Start.
int NginxServer::Port(Listener listener) const { return ports_[static_cast<int>(listener)]; }

std::string NginxServer::Url(std::string_view target, Listener listener) const {
  return "https://127.0.0.1:" + std::to_string(Port(listener)) + std::string(target);
}

std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  // TryStart does not remove this log, so lines from an earlier Start of the same object remain.
  std::istringstream text(ReadText(folder_.Path() / "access.log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::string NginxServer::WaitForLogLine(const std::string& uri) const {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  do {
    for (const std::string& line : AccessLog()) {
      // The added space demands the whole URI: "/a.png" does not match a line for "/a.png?x=1", so
      // a query must be part of `uri`.
      if (line.compare(0, uri.size() + 1, uri + " ") == 0) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return {};
}

std::string NginxServer::ErrorLog() const {
  // Messages from before nginx opens its error log reach only its standard error, hence the second
  // file.
  return ReadText(folder_.Path() / "error.log") + ReadText(folder_.Path() / "nginx.out");
}

}  // namespace pixharbor::test
