// The requests a run sends ahead of their turn stop at the bounds: how many
// addresses ahead, how many transfers at once, how many bytes of bodies
// waiting for their turn, so that a list of any length keeps memory and
// disk flat; on a small disk the bodies ahead cost no picture that a run of
// one address at a time keeps; nor does a host that refuses requests while
// others of it are under way.
#include "download/fetch_ahead.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "counting_observer.h"
#include "folder_snapshot.h"
#include "loopback_address.h"
#include "model_host.h"
#include "platform/files/open_folder.h"
#include "platform/net/http_send.h"
#include "platform/net/proxy_lookup.h"
#include "platform/pictures/picture_loader.h"
#include "platform/waits/wait_context.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "tmpfs_mount.h"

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
    FetchAhead ahead(addresses, OpenFolder::Open(folder.Folder()), nullptr, c.bounds);

    std::size_t seenWhileHeld = 0;
    std::thread releaser([&] {
      host.WaitForRequests(c.sentWhileHeld, std::chrono::seconds(20));
      // A request beyond the bound would follow the ended ones at once.
      host.WaitForRequests(c.sentWhileHeld + 1, std::chrono::milliseconds(500));
      seenWhileHeld = host.Requests().size();
      host.Release("/p0.png");
    });
    for (std::size_t i = 0; i < kCount; ++i) {
      std::unique_ptr<PictureFetch> fetch = ahead.Take(i);
      ASSERT_NE(fetch, nullptr) << i;
      EXPECT_TRUE(fetch->fetched) << i;
      ASSERT_NE(fetch->body, nullptr) << i;
      EXPECT_EQ(fetch->body->Size(), c.bodyBytes) << i;
      EXPECT_EQ(ahead.Take(i), nullptr) << "an address not next in the list is the caller's to fetch";
      if (i + 2 < kCount) EXPECT_EQ(ahead.Take(i + 2), nullptr) << "nor one further on";
    }
    releaser.join();
    EXPECT_EQ(seenWhileHeld, c.sentWhileHeld);
    EXPECT_EQ(host.Requests().size(), kCount) << "every address once";
    EXPECT_EQ(ahead.Take(kCount), nullptr) << "the list is done";
  }
}

// What became of one address, in the folder's own terms.
struct Outcome {
  DownloadResult::HandBack handBack;
  std::string name;  // the path handed back, within the folder
  bool downloadOk;
  bool operator==(const Outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "{" << static_cast<int>(outcome.handBack) << " \"" << outcome.name << "\" "
               << (outcome.downloadOk ? "kept" : "not kept") << "}";
  }
};

Outcome OutcomeOf(const DownloadResult& result, const std::string& folder) {
  return {result.handBack, result.path.substr(std::min(folder.size(), result.path.size())), result.downloadOk};
}

bool IsPicture(const std::string& path, const std::string& nameForDecoder) {
  return LoadsAsPicture(path, nameForDecoder);
}

TEST(FetchAheadTest, OnASmallDiskTheBodiesAheadStayWithinTheBoundAndCostNoPicture) {
  // A large picture first, slow to come: it is held back until every
  // request sent ahead meanwhile has ended.  Behind it, pictures that fit
  // the bound together, then pictures each larger than the bound (one
  // without a length), then a small picture.
  constexpr std::uint64_t kBound = 1 << 20;
  struct Case {
    const char* name;
    const char* disk;
    // Requests for the first address in the run that fetches ahead.
    std::size_t firstRequests;
    bool allKept;
  };
  const Case cases[] = {
      // Every picture fits: those larger than the bound are fetched at
      // their turn.
      {"room for all", "size=64m", 1, true},
      // The first picture and the bound fit on the disk, not all the others.
      {"room for the bound", "size=4m", 1, false},
      // They do not: the bodies ahead go, the first is fetched again alone.
      {"the disk runs out", "size=3m", 2, false},
  };
  test::TempDir dir;
  {
    test::TmpfsMount probe(dir.Path() / "probe", "size=1m");
    if (!probe.Mounted()) GTEST_SKIP() << probe.WhyNot();
  }

  const std::string first = test::StoredPng(1600, 1600, 1);  // 2.4 MiB
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t aheadStarted = 0;
  std::size_t aheadEnded = 0;
  std::atomic<bool> holdFirst{false};
  std::atomic<std::size_t> firstRequests{0};
  // After what its handlers use, so that it stops first.
  test::TestServer server(test::Transport::kHttp);
  // Each answer behind the first counts as ended once the server is done
  // with it, sent whole or cut off by the client.
  auto counted = [&](httplib::Response& response, std::shared_ptr<const std::string> bytes, bool chunked) {
    {
      std::lock_guard lock(mutex);
      ++aheadStarted;
    }
    const std::size_t size = bytes->size();
    auto fill = [size, bytes](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      return sink.write(bytes->data() + offset, std::min<std::size_t>(64 << 10, size - offset));
    };
    auto ended = [&](bool) {
      std::lock_guard lock(mutex);
      ++aheadEnded;
      changed.notify_all();
    };
    if (chunked)
      response.set_chunked_content_provider("application/octet-stream", fill, ended);
    else
      response.set_content_provider(
          size, "application/octet-stream",
          [fill](std::size_t offset, std::size_t, httplib::DataSink& sink) { return fill(offset, sink); }, ended);
  };
  std::vector<std::string> addresses;
  server.Handle("/first.png", [&](const httplib::Request&, httplib::Response& response) {
    ++firstRequests;
    if (holdFirst.exchange(false)) {
      std::unique_lock lock(mutex);
      // Generous for a loaded machine; only a fault reaches it.
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return aheadStarted >= 4 && aheadEnded == aheadStarted; });
    }
    response.set_content(first, "image/png");
  });
  addresses.push_back(server.Url("/first.png"));
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".png";
    auto picture = std::make_shared<const std::string>(test::StoredPng(550, 550, i + 2));  // 296 KiB
    server.Handle(path, [&, picture](const httplib::Request&, httplib::Response& response) {
      counted(response, picture, false);
    });
    addresses.push_back(server.Url(path));
  }
  for (int i = 0; i < 4; ++i) {
    const std::string path = "/large" + std::to_string(i) + ".png";
    auto picture = std::make_shared<const std::string>(test::StoredPng(1200, 1200, i + 5));  // 1.4 MiB
    server.Handle(path, [&, i, picture](const httplib::Request&, httplib::Response& response) {
      counted(response, picture, i == 0);
    });
    addresses.push_back(server.Url(path));
  }
  auto tail = std::make_shared<const std::string>(test::StoredPng(20, 20, 9));
  server.Handle("/tail.png",
                [&, tail](const httplib::Request&, httplib::Response& response) { counted(response, tail, false); });
  addresses.push_back(server.Url("/tail.png"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One address at a time, as the run was before it fetched ahead.
    test::TmpfsMount singleDisk(dir.Path() / c.name / "single", c.disk);
    ASSERT_TRUE(singleDisk.Mounted()) << singleDisk.WhyNot();
    const std::string singleFolder = (dir.Path() / c.name / "single").string() + "/";
    std::vector<Outcome> single;
    for (const std::string& address : addresses) {
      std::unique_ptr<HttpSend> client;
      single.push_back(
          OutcomeOf(DownloadPicture(singleFolder, address, client, nullptr, &IsPicture, std::chrono::milliseconds(0)),
                    singleFolder));
    }

    test::TmpfsMount aheadDisk(dir.Path() / c.name / "ahead", c.disk);
    ASSERT_TRUE(aheadDisk.Mounted()) << aheadDisk.WhyNot();
    const std::string aheadFolder = (dir.Path() / c.name / "ahead").string() + "/";
    {
      std::lock_guard lock(mutex);
      aheadStarted = aheadEnded = 0;
    }
    firstRequests = 0;
    holdFirst = true;
    const std::shared_ptr<OpenFolder> folder = OpenFolder::Open(aheadFolder);
    FetchAhead ahead(addresses, folder, nullptr, {8, 4, 64, kBound});
    std::vector<Outcome> fetchedAhead;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const std::string& address = addresses[i];
      std::unique_ptr<PictureFetch> fetch = ahead.Take(i);
      ASSERT_NE(fetch, nullptr);
      std::unique_ptr<HttpSend> client;
      fetchedAhead.push_back(OutcomeOf(
          SavePicture(folder, aheadFolder, address, std::move(fetch), client, &IsPicture, std::chrono::milliseconds(0)),
          aheadFolder));
    }

    EXPECT_EQ(fetchedAhead, single);
    const test::Snapshot kept = test::Take(dir.Path() / c.name / "ahead");
    EXPECT_EQ(test::EntryNames(dir.Path() / c.name / "ahead"), test::EntryNames(dir.Path() / c.name / "single"));
    EXPECT_TRUE(kept == test::Take(dir.Path() / c.name / "single")) << "the same bytes under each name";
    ASSERT_TRUE(kept.count("first.png"));
    EXPECT_EQ(kept.at("first.png").content, first);
    EXPECT_TRUE(kept.count("tail.png"));
    if (c.allKept) EXPECT_EQ(kept.size(), addresses.size());
    EXPECT_EQ(firstRequests.load(), c.firstRequests);
    EXPECT_LE(ahead.PeakHeldBytes(), kBound);
    EXPECT_GE(ahead.PeakHeldBytes(), 3 * 296'000u) << "the pictures behind the first were held ahead";
    EXPECT_EQ(ahead.HeldBytes(), 0u);
    std::cout << c.name << ": the bodies ahead held at most " << ahead.PeakHeldBytes() << " bytes (bound " << kBound
              << ")\n";
  }
}

// A host that answers `status` to any request that arrives while `others`
// or more of its requests are being answered, and the picture to the rest,
// slowly enough that requests sent together meet.
class LimitingHost {
 public:
  LimitingHost(std::size_t others, int status, std::string retryAfter)
      : server_(test::Transport::kHttp), others_(others), status_(status), retryAfter_(std::move(retryAfter)) {}

  std::string Serve(const std::string& path, std::string body) {
    server_.Handle(path, [this, path, body](const httplib::Request&, httplib::Response& response) {
      const std::size_t before = inFlight_++;
      if (before >= others_) {
        --inFlight_;
        std::lock_guard lock(mutex_);
        refusedAt_[path].push_back(std::chrono::steady_clock::now());
        if (!retryAfter_.empty()) response.set_header("Retry-After", retryAfter_);
        response.status = status_;
        response.set_content("busy", "text/plain");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      {
        std::lock_guard lock(mutex_);
        servedAt_[path] = std::chrono::steady_clock::now();
      }
      response.set_content(body, "image/png");
      --inFlight_;
    });
    return server_.Url(path);
  }
  std::size_t Refused() const {
    std::lock_guard lock(mutex_);
    std::size_t refused = 0;
    for (const auto& [path, times] : refusedAt_) refused += times.size();
    return refused;
  }
  // The time from the last refusal of each refused path to its answer.
  std::vector<std::chrono::steady_clock::duration> RetryGaps() const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::duration> gaps;
    for (const auto& [path, times] : refusedAt_) {
      const auto served = servedAt_.find(path);
      if (served != servedAt_.end()) gaps.push_back(served->second - times.back());
    }
    return gaps;
  }

 private:
  test::TestServer server_;
  const std::size_t others_;
  const int status_;
  const std::string retryAfter_;
  std::atomic<std::size_t> inFlight_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> refusedAt_;
  std::map<std::string, std::chrono::steady_clock::time_point> servedAt_;
};

// Serves `count` pictures from `host` and takes them in turn from a run
// that fetches ahead: every one arrives whole, answered with status 200.
template <typename Host>
void TakeEveryPicture(Host& host, std::size_t count) {
  std::vector<std::string> addresses;
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < count; ++i) {
    bodies.push_back(test::EncodedPicture("png", 4 + static_cast<int>(i), 4));
    addresses.push_back(host.Serve("/p" + std::to_string(i) + ".png", bodies.back()));
  }
  test::TempDir folder;
  FetchAhead ahead(addresses, OpenFolder::Open(folder.Folder()), nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    std::unique_ptr<PictureFetch> fetch = ahead.Take(i);
    ASSERT_NE(fetch, nullptr) << i;
    ASSERT_TRUE(fetch->fetched) << i << ": " << fetch->client->LastError();
    EXPECT_EQ(fetch->client->ResultCode, 200) << i;
    ASSERT_NE(fetch->body, nullptr) << i;
    EXPECT_EQ(fetch->body->Size(), bodies[i].size()) << i;
  }
}

TEST(FetchAheadTest, AHostThatLimitsRequestsAtOnceGetsEveryAddressAskedAgainAtItsTurn) {
  constexpr std::size_t kCount = 6;
  struct Case {
    const char* name;
    std::size_t others;
    int status;
    const char* retryAfter;
  };
  const Case cases[] = {
      {"429 while one other is under way", 1, 429, ""},
      {"429 while two others are under way", 2, 429, ""},
      {"503 with Retry-After: 1 while one other is under way", 1, 503, "1"},
      {"503 with Retry-After: 1 while two others are under way", 2, 503, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitingHost host(c.others, c.status, c.retryAfter);
    TakeEveryPicture(host, kCount);
    if (HasFatalFailure()) return;
    EXPECT_GT(host.Refused(), 0u) << "the host refused requests sent together";
    const auto gaps = host.RetryGaps();
    EXPECT_EQ(gaps.size(), std::min(host.Refused(), kCount)) << "each refused address was answered later";
    if (c.retryAfter[0] != '\0')
      for (const auto gap : gaps) EXPECT_GE(gap, std::chrono::seconds(1)) << "asked again after its Retry-After";
  }
}

// A host that resets the connection of any request that arrives while
// `others` or more of its requests are being answered, before sending a
// byte, and answers the rest slowly with the picture of its path.
class ResettingHost {
 public:
  explicit ResettingHost(std::size_t others) : others_(others) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = test::Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("the resetting host cannot listen");
    port_ = ntohs(address.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~ResettingHost() {
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    for (std::thread& answer : answers_) answer.join();
    ::close(listener_);
  }
  std::string Serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::size_t Resets() const { return resets_; }

 private:
  void Accept() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      answers_.emplace_back([this, connection] { Answer(connection); });
    }
  }
  void Answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t before = inFlight_++;
    if (before >= others_) {
      --inFlight_;
      ++resets_;
      const linger reset{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(connection);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::string body;
    {
      std::lock_guard lock(mutex_);
      body = bodies_[path];
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    --inFlight_;
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  const std::size_t others_;
  int listener_ = -1;
  int port_ = 0;
  std::thread accepter_;
  std::vector<std::thread> answers_;
  std::atomic<std::size_t> inFlight_{0};
  std::atomic<std::size_t> resets_{0};
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
};

TEST(FetchAheadTest, AHostThatResetsRequestsAtOnceGetsEveryAddressAskedAgainAtItsTurn) {
  constexpr std::size_t kCount = 6;
  for (const std::size_t others : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(others) + " others under way");
    ResettingHost host(others);
    TakeEveryPicture(host, kCount);
    if (HasFatalFailure()) return;
    EXPECT_GT(host.Resets(), 0u) << "the host reset requests sent together";
  }
}

TEST(FetchAheadTest, ARetryAfterOfAnyFormIsWaitedForAtMostThirtySeconds) {
  // An HTTP date `seconds` from now.
  const auto dateIn = [](long seconds) {
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return std::string(text);
  };
  struct Case {
    std::string value;
    std::chrono::seconds least, most;
  };
  const Case cases[] = {
      {"1", std::chrono::seconds(1), std::chrono::seconds(1)},
      {"29", std::chrono::seconds(29), std::chrono::seconds(29)},
      {"86400", std::chrono::seconds(30), std::chrono::seconds(30)},
      {"99999999999999999999999", std::chrono::seconds(0), std::chrono::seconds(30)},
      {"-5", std::chrono::seconds(0), std::chrono::seconds(0)},
      {"soon", std::chrono::seconds(0), std::chrono::seconds(0)},
      {"", std::chrono::seconds(0), std::chrono::seconds(0)},
      {dateIn(20), std::chrono::seconds(15), std::chrono::seconds(20)},
      {dateIn(365L * 24 * 3600), std::chrono::seconds(30), std::chrono::seconds(30)},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::chrono::seconds(0), std::chrono::seconds(0)},
  };
  test::TestServer server(test::Transport::kHttp);
  for (const Case& c : cases) {
    SCOPED_TRACE("Retry-After: " + c.value);
    server.ServeBytes("/busy", "busy", "text/plain", 429, {{"Retry-After", c.value}});
    HttpSend client;
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/busy")));
    EXPECT_EQ(client.ResultCode, 429);
    const std::chrono::seconds wait = RetryWait(client.LastRetryAfter());
    EXPECT_GE(wait, c.least);
    EXPECT_LE(wait, c.most);
  }
  EXPECT_EQ(RetryWait(std::numeric_limits<long long>::max()), kMostRetryWait);
  EXPECT_EQ(RetryWait(std::numeric_limits<long long>::min()), std::chrono::seconds(0));
}

// The body of the current address, which arrives at its turn, is tested
// from the moment the run takes it, in an idle worker of the pool, while
// the run pauses before it asks for the verdict; that verdict is the
// address's own test, not one ahead.  A picture that takes seconds to
// decode is given up with the run, its worker killed.  Without workers for
// the pool the test waits for the run, as always.
TEST(FetchAheadTestAtTurn, TheTakenBodyIsTestedDuringThePauseBeforeItsVerdict) {
  // Within the share of pixels of one worker, and a second or so to test.
  static const std::string slow = test::SlowPng(8000, 8000);
  test::TestServer server(test::Transport::kHttp);
  server.ServeBytes("/slow.png", slow, "image/png");
  server.ServeBytes("/small.png", test::EncodedPicture("png", 8, 8), "image/png");
  struct Case {
    const char* name;
    const char* path;
    std::size_t pictureTests;
    bool abandoned;
  };
  const Case cases[] = {
      {"a picture, its verdict asked for", "/small.png", 1, false},
      {"a picture that takes seconds, the run given up", "/slow.png", 1, true},
      {"no workers for tests ahead", "/small.png", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    FetchAheadBounds bounds;
    bounds.pictureTests = c.pictureTests;
    FetchAhead ahead({server.Url(c.path)}, OpenFolder::Open(folder.Folder()), nullptr, bounds);
    std::unique_ptr<PictureFetch> fetch = ahead.Take(0);
    ASSERT_NE(fetch, nullptr);
    ASSERT_TRUE(fetch->fetched);
    ASSERT_NE(fetch->body, nullptr);
    EXPECT_FALSE(ahead.TakenTestedAhead()) << "the address's own test, at its turn";
    const std::string path = fetch->body->ReadPath();
    const std::string name = std::string(c.path).substr(1);
    if (c.pictureTests == 0) {
      EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "no worker before the run asks";
      EXPECT_EQ(ahead.VerdictAhead(path, name, nullptr), std::nullopt) << "the run tests it itself";
      continue;
    }
    if (c.abandoned) {
      ASSERT_TRUE(WaitForBusyChild(getpid(), std::chrono::seconds(30))) << "tested while the run has not asked yet";
      ahead.Abandon();
      EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "no worker is left";
      EXPECT_EQ(ahead.VerdictAhead(path, name, nullptr), std::nullopt);
      continue;
    }
    // Started without the run asking: a worker comes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ChildrenTime(getpid()).empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ChildrenTime(getpid()).empty()) << "the test runs while the run pauses";
    PixbufPtr preview;
    EXPECT_EQ(ahead.VerdictAhead(path, "0001" + name, &preview), std::optional<bool>(true))
        << "a numbered name keeps the decoder";
    EXPECT_NE(preview, nullptr);
    EXPECT_EQ(ahead.VerdictAhead(path, "small.jpg", nullptr), std::nullopt) << "another decoder: the run tests it";
  }
}

// Any wait of the run handed its context moves the transfers ahead on: a
// wait for the desktop's proxy that ends only once the request sent ahead
// has ended, which it can only through that wait's turns.
TEST(FetchAheadTestContext, WaitsElsewhereMoveTheTransfersAheadOn) {
  test::TestServer server(test::Transport::kHttp);
  server.ServeBytes("/a.png", test::EncodedPicture("png", 4, 4), "image/png");
  server.ServeStall("/b.png", "first", std::chrono::milliseconds(100), "second");
  class Watching final : public WaitContext {
   public:
    void Started() override {}
    int WakeDescriptor() const override { return -1; }
    int MaxWaitMilliseconds() const override { return 10; }
    void Wake() override {
      if (ahead != nullptr && ahead->Running() == 0) *ended = true;
    }
    void Finished() override {}
    const FetchAhead* ahead = nullptr;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  } context;
  test::TempDir folder;
  FetchAheadBounds bounds;
  bounds.pictureTests = 0;
  FetchAhead ahead({server.Url("/a.png"), server.Url("/b.png")}, OpenFolder::Open(folder.Folder()), &context, bounds);
  ASSERT_NE(ahead.Context(), nullptr);
  context.ahead = &ahead;
  ASSERT_NE(ahead.Take(0), nullptr);
  ASSERT_EQ(ahead.Running(), 1u) << "the second request is under way";
  const ProxyRoute route =
      LookUpProxy("https://pictures.example/", ahead.Context(), [ended = context.ended](const std::string&) {
        while (!*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ProxyRoute{true, {}, {}};
      });
  EXPECT_TRUE(route.usable) << route.problem;
  EXPECT_EQ(ahead.Running(), 0u);
  std::unique_ptr<PictureFetch> second = ahead.Take(1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->fetched);
  ASSERT_NE(second->body, nullptr);
  EXPECT_EQ(second->body->Size(), std::string("firstsecond").size());
  *context.ended = true;
}

// The run's pauses give the window no turn, yet the request sent ahead
// moves on through them to its end: the body that trickles in arrives
// while the run does nothing but pause.  Each pause lasts its time.
TEST(FetchAheadTestContext, ThePausesMoveTheTransfersAheadOnAndGiveTheWindowNoTurn) {
  test::TestServer server(test::Transport::kHttp);
  server.ServeBytes("/a.png", test::EncodedPicture("png", 4, 4), "image/png");
  server.ServeStall("/b.png", "first", std::chrono::milliseconds(100), "second");
  test::CountingObserver context;
  test::TempDir folder;
  FetchAheadBounds bounds;
  bounds.pictureTests = 0;
  FetchAhead ahead({server.Url("/a.png"), server.Url("/b.png")}, OpenFolder::Open(folder.Folder()), &context, bounds);
  ASSERT_NE(ahead.Take(0), nullptr);
  ASSERT_EQ(ahead.Running(), 1u) << "the second request is under way";
  const int started = context.started, wakes = context.wakes;
  // The stall is 100 ms; the bound only keeps a broken build from hanging.
  for (int pauses = 0; pauses < 1000 && ahead.Running() > 0; ++pauses) {
    const auto before = std::chrono::steady_clock::now();
    ahead.Pause(std::chrono::milliseconds(10));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ahead.Running(), 0u) << "the request ended during the pauses";
  EXPECT_EQ(context.started, started);
  EXPECT_EQ(context.wakes, wakes) << "the window had no turn in a pause";
  std::unique_ptr<PictureFetch> second = ahead.Take(1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->fetched);
  ASSERT_NE(second->body, nullptr);
  EXPECT_EQ(second->body->Size(), std::string("firstsecond").size());
  EXPECT_EQ(context.started, started) << "the body was there when its turn came";
}

}  // namespace
}  // namespace pixharbor
