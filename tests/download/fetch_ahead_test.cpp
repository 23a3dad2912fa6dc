// The requests a run sends ahead of their turn stop at the bounds: how many
// addresses ahead, how many transfers at once, how many bytes of bodies
// waiting for their turn, so that a list of any length keeps memory and
// disk flat.
#include "download/fetch_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model_host.h"
#include "platform/files/open_folder.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

TEST(FetchAheadTest, RequestsAheadStopAtTheBoundsAndEveryAddressIsTakenInOrder) {
  constexpr std::size_t kCount = 20;
  struct Case {
    const char* name;
    FetchAheadBounds bounds;
    std::size_t bodyBytes;
    // Requests the host sees while it holds back the first address's answer.
    std::size_t sentWhileHeld;
  };
  const Case cases[] = {
      // The first address and the three after it.
      {"three addresses ahead", {8, 8, 3, 1ull << 30}, 1000, 4},
      // One transfer ahead at a time: the second body arrives, the third
      // starts (100 KB held), arrives, and then 200 KB are held: no more.
      {"bytes held", {2, 8, 64, 200'000}, 100'000, 3},
      // Four at once to one host bound what is under way, not what has
      // arrived: while the first waits, all the others come.
      {"four to one host at once", {8, 4, 64, 1ull << 30}, 1000, kCount},
      // One transfer at a time is no fetching ahead at all.
      {"one transfer", {1, 4, 64, 1ull << 30}, 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ModelHost host("127.0.0.2");
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".png";
      host.Serve(path, std::string(c.bodyBytes, static_cast<char>('a' + i % 26)));
      addresses.push_back(host.Url(path));
    }
    host.Hold("/p0.png");
    test::TempDir folder;
    FetchAhead ahead(
        kCount, [&](std::size_t index) { return addresses[index]; }, OpenFolder::Open(folder.Folder()), c.bounds);

    std::size_t seenWhileHeld = 0;
    std::thread releaser([&] {
      host.WaitForRequests(c.sentWhileHeld, std::chrono::seconds(20));
      // A request beyond the bound would follow the ended ones at once.
      host.WaitForRequests(c.sentWhileHeld + 1, std::chrono::milliseconds(500));
      seenWhileHeld = host.Requests().size();
      host.Release("/p0.png");
    });
    for (std::size_t i = 0; i < kCount; ++i) {
      std::unique_ptr<PictureFetch> fetch = ahead.Take(addresses[i]);
      ASSERT_NE(fetch, nullptr) << i;
      EXPECT_TRUE(fetch->fetched) << i;
      ASSERT_NE(fetch->body, nullptr) << i;
      EXPECT_EQ(fetch->body->Size(), c.bodyBytes) << i;
      EXPECT_EQ(ahead.Take(addresses[i]), nullptr) << "an address not next in the list is the caller's to fetch";
    }
    releaser.join();
    EXPECT_EQ(seenWhileHeld, c.sentWhileHeld);
    EXPECT_EQ(host.Requests().size(), kCount) << "every address once";
    EXPECT_EQ(ahead.Take(addresses[0]), nullptr) << "the list is done";
  }
}

}  // namespace
}  // namespace pixharbor
