// What a picture host sends, as the single download takes it: a content
// coding is never decoded (the bytes that came are judged, and nothing
// larger than them is written), and a page address that leads to a private
// network is a failed fetch for a public search host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connect_guard.h"
#include "content_coding.h"
#include "download/single_download.h"
#include "folder_snapshot.h"
#include "platform/net/http_send.h"
#include "platform/net/peer_check.h"
#include "platform/pictures/picture_loader.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor::test {
namespace {

namespace fs = std::filesystem;
using HandBack = DownloadResult::HandBack;

// The picture test, noting the size of the file it was given: all that the
// download wrote.
struct MeasuringCheck {
  std::int64_t bytesWritten = -1;
  int calls = 0;
  bool operator()(const std::string& path, const std::string& name) {
    ++calls;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) bytesWritten = status.st_size;
    return LoadsAsPicture(path, name);
  }
};

TEST(DownloadNetworkTest, ACodedPictureIsJudgedAsTheBytesThatCame) {
  const std::string jpeg = EncodedPicture("jpeg", 8, 8);
  struct Case {
    std::string label;
    std::string body;    // as sent
    const char* coding;  // Content-Encoding; empty: none
    bool kept;
  };
  std::vector<Case> cases = {{"no coding", jpeg, "", true}};
  for (Coding coding : AllCodings())
    cases.push_back({CodingName(coding), Encode(coding, jpeg), CodingName(coding), false});
  // 500 MiB of zeros behind the picture unfold from about 16 KB.
  cases.push_back({"zstd, 500 MiB of zeros behind the picture", ZstdOfHeadAndZeros(jpeg, 500ull << 20), "zstd", false});

  TestServer server;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = "/c" + std::to_string(index++) + "/photo.jpg";
    httplib::Headers headers;
    if (*c.coding != '\0') headers.emplace("Content-Encoding", c.coding);
    server.ServeBytes(path, c.body, "image/jpeg", 200, headers);
    server.ClearRequests();

    TempDir folder;
    MeasuringCheck check;
    std::unique_ptr<HttpSend> client;
    const DownloadResult result = DownloadPicture(
        folder.Folder(), server.Url(path), client, nullptr,
        [&check](const std::string& p, const std::string& n) { return check(p, n); }, std::chrono::milliseconds(0));

    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Accept-Encoding"), "identity") << "no coding is asked for";
    EXPECT_EQ(result.handBack, HandBack::Path);
    EXPECT_EQ(result.path, folder.Folder() + "photo.jpg");
    EXPECT_EQ(result.downloadOk, c.kept);
    EXPECT_EQ(check.calls, 1);
    EXPECT_EQ(check.bytesWritten, static_cast<std::int64_t>(c.body.size())) << "the bytes on the wire, no more";
    std::printf("[ figures  ] %-45s %8zu bytes on the wire, %8lld written, %s\n", c.label.c_str(), c.body.size(),
                static_cast<long long>(check.bytesWritten), result.downloadOk ? "kept" : "not kept");
    if (c.kept) {
      EXPECT_EQ(EntryNames(folder.Path()), std::set<std::string>{"photo.jpg"});
    } else {
      EXPECT_EQ(EntryNames(folder.Path()), std::set<std::string>{}) << "nothing is left";
    }
  }
}

// A page address that leads to a private network, for a public search
// host: a failed fetch that writes nothing, whether named directly or
// reached by a redirect.
TEST(DownloadNetworkTest, APrivateAddressIsAFailedFetchForAPublicSearchHost) {
  SetSearchHostPlace(SearchHostPlace::Public);
  SetPublicAddressesForTesting({"127.0.0.1"});
  ClearGuardedConnects();
  TestServer server(Transport::kHttp);
  server.ServeRedirect("/hop/photo.jpg", "http://192.168.1.1/admin/photo.jpg");
  for (const std::string& address : {std::string("http://192.168.1.1/admin/photo.jpg"), server.Url("/hop/photo.jpg")}) {
    SCOPED_TRACE(address);
    TempDir folder;
    bool tested = false;
    std::unique_ptr<HttpSend> client;
    const DownloadResult result = DownloadPicture(
        folder.Folder(), address, client, nullptr,
        [&tested](const std::string&, const std::string&) { return tested = true; }, std::chrono::milliseconds(0));
    EXPECT_EQ(result.handBack, HandBack::Empty);
    EXPECT_FALSE(result.downloadOk);
    EXPECT_FALSE(tested);
    EXPECT_EQ(EntryNames(folder.Path()), std::set<std::string>{});
  }
  EXPECT_EQ(GuardedConnects(), std::vector<std::string>{}) << "refused before connecting";
  SetSearchHostPlace(SearchHostPlace::Unknown);
  SetPublicAddressesForTesting({});
}

}  // namespace
}  // namespace pixharbor::test
