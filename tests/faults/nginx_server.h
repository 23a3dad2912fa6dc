// A real nginx on 127.0.0.1 for the fault tests: started as a process of
// the test's own, with a configuration written into a temporary folder,
// listening on free ports with the throw-away test certificates, and
// stopped again when the object goes.
//
//   NginxServer nginx;
//   test::WriteFile(nginx.Documents() / "pictures/photo.jpg", jpeg);
//   nginx.Start("location /r/ { return 302 /pictures/photo.jpg; }");
//   DownloadPicture(folder, nginx.Url("/r/photo.jpg"), ...);
//
// Every listener serves the same documents with the same locations; they
// differ only in their certificates.  The access log records per request
// its status and the transfer and content codings that nginx sent, so a
// test can see that a response really went out chunked or compressed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace pixharbor::test {

enum class Listener {
  kTrusted,    // certificate for 127.0.0.1 signed by the test authority
  kUntrusted,  // self-signed: no client trusts it
  kWrongHost,  // signed by the test authority for another host name
};

class NginxServer {
 public:
  // Makes the server's folder; nothing runs until Start.
  NginxServer();
  // Stops nginx and waits for it.
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // The document root, to be filled before Start (it may also change
  // while nginx runs).
  const std::filesystem::path& Documents() const { return documents_; }

  // Writes the configuration with `locations` inside every server block,
  // starts nginx and waits until every listener accepts connections.
  // Makes this process trust the test authority.  Throws
  // std::runtime_error, with nginx's error log, when it does not come up.
  void Start(const std::string& locations);

  int Port(Listener listener) const;
  // "https://127.0.0.1:PORT" followed by `target`, which starts with "/".
  std::string Url(std::string_view target, Listener listener = Listener::kTrusted) const;

  // Lines of the access log, "URI STATUS te=CODING ce=CODING BYTES" each,
  // in order of completion.
  std::vector<std::string> AccessLog() const;
  // The first access-log line of a request for `uri`, waiting up to 30 s
  // for nginx to write it (it returns as soon as the line is there); empty
  // when none came.
  std::string WaitForLogLine(const std::string& uri) const;
  // nginx's error log, for failure messages.
  std::string ErrorLog() const;

 private:
  bool TryStart(const std::string& locations);
  void Stop();

  TempDir folder_;
  std::filesystem::path documents_;
  int ports_[3] = {0, 0, 0};
  pid_t pid_ = -1;
};

}  // namespace pixharbor::test
