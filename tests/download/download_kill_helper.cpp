// Runs one single download and prints how it ended; the kill test ends it
// by force midway.
//   download_kill_helper FOLDER ADDRESS
#include <cstdio>
#include <memory>

#include "download/single_download.h"
#include "platform/http_send.h"
#include "platform/picture_loader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER ADDRESS\n", argv[0]);
    return 2;
  }
  std::unique_ptr<pixharbor::HttpSend> client;
  const pixharbor::DownloadResult result = pixharbor::DownloadPicture(
      argv[1], argv[2], client, nullptr,
      [](const std::string& path, const std::string& name) { return pixharbor::LoadsAsPicture(path, name); });
  std::printf("%s %d\n", result.path.c_str(), result.downloadOk ? 1 : 0);
  return 0;
}
