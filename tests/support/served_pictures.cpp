/*
 * Publishes the numbered pictures of a run on either kind of host and returns their full addresses
 * in index order. Both overloads draw on the same path and picture helpers, so an index stands for
 * the same path and picture whichever host is used.
 */
#include "served_pictures.h"

#include <fstream>

#include "model_host.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor::test {
namespace {

std::string RunPicturePath(int index) { return "/pictures/p" + std::to_string(index) + ".png"; }

// Index 50 is 16 pixels wide again, like index 0, but its seed still gives it other bytes.
std::string RunPicture(int index) { return EncodedPicture("png", 16 + index % 50, 16, index); }

}  // namespace

std::vector<std::string> ServeRunPictures(TestServer& server, int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const std::string path = RunPicturePath(i);
    server.ServeBytes(path, RunPicture(i), "image/png");
    addresses.push_back(server.Url(path));
  }
  return addresses;
}

std::vector<std::string> ServeRunPictures(ModelHost& host, int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    const std::string path = RunPicturePath(i);
    host.Serve(path, RunPicture(i));
    addresses.push_back(host.Url(path));
  }
  return addresses;
}

void WriteAddressList(const std::filesystem::path& file, const std::vector<std::string>& addresses) {
  std::ofstream out(file);
  for (const auto& address : addresses) out << address << "\n";
}

}  // namespace pixharbor::test
