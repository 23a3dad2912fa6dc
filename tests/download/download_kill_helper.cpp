// Runs one single download and prints how it ended; the kill tests end it
// by force midway.
//   download_kill_helper FOLDER ADDRESS
//   download_kill_helper --no-unnamed FOLDER ADDRESS
//       as on a file system without unnamed files: the body is received
//       in a hidden named file in the folder
//   download_kill_helper --stop-at-placeholder READY FOLDER ADDRESS
//       as on a file system with none of the renames that never replace:
//       stops for good once the placeholder is under the final name, after
//       creating the file READY
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "download/single_download.h"
#include "platform/files/file_calls.h"
#include "platform/net/http_send.h"
#include "platform/pictures/picture_loader.h"

namespace {

const char* ready = nullptr;

int Fail(int error) {
  errno = error;
  return -1;
}
int NoUnnamedOpen(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return Fail(EOPNOTSUPP);
  return ::openat(folder, path, flags, mode);
}
int NoLinkat(int, const char*, int, const char*, int) { return Fail(EOPNOTSUPP); }
int NoLink(int, const char*, int, const char*) { return Fail(EPERM); }
int NoRenameat2(int, const char*, int, const char*, unsigned) { return Fail(EINVAL); }
int StoppingRename(int, const char*, int, const char*) {
  ::close(::open(ready, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  pixharbor::FileCalls calls = pixharbor::SystemFileCalls();
  int first = 1;
  if (argc == 4 && std::strcmp(argv[1], "--no-unnamed") == 0) {
    calls.open = &NoUnnamedOpen;
    first = 2;
  } else if (argc == 5 && std::strcmp(argv[1], "--stop-at-placeholder") == 0) {
    ready = argv[2];
    calls = {&NoUnnamedOpen, &NoLinkat, &NoLink, &NoRenameat2, &StoppingRename, calls.unlink, calls.close};
    first = 3;
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--no-unnamed | --stop-at-placeholder READY] FOLDER ADDRESS\n", argv[0]);
    return 2;
  }
  pixharbor::ReplaceFileCalls(&calls);
  std::unique_ptr<pixharbor::HttpSend> client;
  const pixharbor::DownloadResult result = pixharbor::DownloadPicture(
      argv[first], argv[first + 1], client, nullptr,
      [](const std::string& path, const std::string& name) { return pixharbor::LoadsAsPicture(path, name); });
  std::printf("%s %d\n", result.path.c_str(), result.downloadOk ? 1 : 0);
  return 0;
}
