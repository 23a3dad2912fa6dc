// The wait context as the waits of the program use it: it brackets every
// transfer it is handed to, is woken while the transfer waits and when its
// descriptor is ready, is served by no wait it was not handed to nor by a
// wait begun from within its own wake-up, and ends each kind of wait at
// once when it says the wait is abandoned.
#include "platform/waits/wait_context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net/http_send.h"
#include "platform/net/proxy_lookup.h"
#include "platform/net/transfer_pool.h"
#include "platform/worker/picture_pool.h"
#include "platform/worker/picture_worker.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor {
namespace {

using namespace std::chrono_literals;
using test::TestServer;
using test::Transport;

class RecordingObserver : public WaitContext {
 public:
  void Started() override {
    ++started;
    if (finished != started - 1) unbalanced = true;
  }
  int WakeDescriptor() const override { return descriptor; }
  int MaxWaitMilliseconds() const override { return maxWait; }
  void Wake() override {
    if (inWake) nestedWake = true;
    inWake = true;
    ++wakes;
    if (onWake) onWake();
    inWake = false;
  }
  void Finished() override {
    ++finished;
    if (finished != started) unbalanced = true;
  }
  bool Abandoned() const override { return abandonAfterWakes >= 0 && wakes >= abandonAfterWakes; }

  int started = 0, wakes = 0, finished = 0;
  bool unbalanced = false, inWake = false, nestedWake = false;
  int descriptor = -1;
  int maxWait = 10;
  int abandonAfterWakes = -1;  // never
  std::function<void()> onWake;
};

void Bound(HttpSend& client) {
  client.ConnectTimeoutSeconds = 5;
  client.StallTimeoutSeconds = 5;
}

TEST(WaitContextTest, EveryTransferIsBracketedAndWokenWhileItWaits) {
  TestServer server(Transport::kHttps);
  server.ServeBytes("/now", "whole body");
  server.ServeStall("/slow", "first ", 300ms, "second");
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    std::string body;
    int minWakes;
  };
  const Case cases[] = {
      {"answered at once", server.Url("/now"), true, "whole body", 0},
      // Ten-millisecond waits over a 300 ms pause: far more than two.
      {"answered after a pause", server.Url("/slow"), true, "first second", 2},
      {"refused connection", refused, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver observer;
    HttpSend client;
    client.SetWaitContext(&observer);
    Bound(client);
    EXPECT_EQ(client.HTTPMethod("GET", c.url), c.ok) << client.LastError();
    EXPECT_EQ(client.Document, c.body);
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_FALSE(observer.unbalanced);
    EXPECT_GE(observer.wakes, c.minWakes);
  }
}

TEST(WaitContextTest, AnAbandonedTransferFailsAtOnce) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/short", "first ", 200ms, "second");
  server.ServeStall("/long", "first ", 5s, "second");
  struct Case {
    const char* name;
    const char* path;
    int abandonAfterWakes;
    bool ok;
    std::string body;
  };
  const Case cases[] = {
      {"never abandoned", "/short", -1, true, "first second"},
      {"abandoned during the wait", "/long", 3, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver observer;
    observer.abandonAfterWakes = c.abandonAfterWakes;
    HttpSend client;
    client.SetWaitContext(&observer);
    Bound(client);
    std::string sunk;
    client.SetBodySink([&sunk](std::string_view chunk) {
      sunk += chunk;
      return true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.HTTPMethod("GET", server.Url(c.path)), c.ok) << client.LastError();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (c.ok) {
      EXPECT_EQ(sunk, c.body);
    } else {
      EXPECT_NE(client.LastError().find("abandoned"), std::string::npos) << client.LastError();
      EXPECT_LT(elapsed, 2500ms) << "half the server's pause";
      EXPECT_EQ(observer.wakes, c.abandonAfterWakes) << "no wait after the one that abandoned it";
    }
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_FALSE(observer.unbalanced);
  }
}

TEST(WaitContextTest, ARequestThatCannotBeMadeNeverStartsATransfer) {
  RecordingObserver observer;
  HttpSend client;
  client.SetWaitContext(&observer);
  client.Protocol = "3.5";
  EXPECT_FALSE(client.HTTPMethod("GET", "http://127.0.0.1:1/"));
  EXPECT_EQ(observer.started, 0);
  EXPECT_EQ(observer.finished, 0);
}

TEST(WaitContextTest, AReadyDescriptorEndsEveryWait) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/slow", "a", 300ms, "b");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);  // stays unread: ready all the time

  RecordingObserver observer;
  observer.descriptor = pipeEnds[0];
  observer.maxWait = 5000;  // so that only the descriptor can end the waits early
  {
    HttpSend client;
    client.SetWaitContext(&observer);
    Bound(client);
    EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/slow")));
  }
  EXPECT_GE(observer.wakes, 10);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(WaitContextTest, AClientHandedNoContextServesNone) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/slow", "a", 100ms, "b");
  RecordingObserver observer;
  // Another client of the same thread, handed the context, is served.
  HttpSend served;
  served.SetWaitContext(&observer);
  HttpSend here;
  Bound(here);
  bool ok = false;
  std::thread other([&] {
    HttpSend client;
    Bound(client);
    ok = client.HTTPMethod("GET", server.Url("/slow"));
  });
  other.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(here.HTTPMethod("GET", server.Url("/slow")));
  EXPECT_EQ(observer.started, 0);
  EXPECT_EQ(observer.wakes, 0);
}

TEST(WaitContextTest, ATransferStartedFromAWakeUpRunsUnobserved) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/outer", "outer ", 200ms, "done");
  server.ServeBytes("/inner", "inner body");
  RecordingObserver observer;
  std::string innerBody;
  bool innerOk = false;
  observer.onWake = [&] {
    if (observer.wakes != 1) return;
    // Handed the same context, from within its wake-up.
    HttpSend inner;
    inner.SetWaitContext(&observer);
    Bound(inner);
    innerOk = inner.HTTPMethod("GET", server.Url("/inner"));
    innerBody = inner.Document;
  };
  HttpSend client;
  client.SetWaitContext(&observer);
  Bound(client);
  EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/outer")));
  EXPECT_EQ(client.Document, "outer done");
  EXPECT_TRUE(innerOk);
  EXPECT_EQ(innerBody, "inner body");
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(observer.finished, 1);
  EXPECT_FALSE(observer.nestedWake);

  // Once the outer transfer is over, the next one is observed again.
  observer.onWake = nullptr;
  HttpSend after;
  after.SetWaitContext(&observer);
  Bound(after);
  EXPECT_TRUE(after.HTTPMethod("GET", server.Url("/inner")));
  EXPECT_EQ(observer.started, 2);
}

// Each kind of wait of a run, handed a context that says after a few turns
// that the user asked to stop the run or to leave the program (the same
// word to every wait: it is abandoned): the wait ends in the turn that says
// so, as a failure, and leaves nothing under way.  Its own end is far off:
// a server that holds its answer, a picture whose decoding takes seconds of
// processor time, a proxy configuration that never answers.
TEST(WaitContextTest, EveryKindOfWaitEndsInTheTurnThatAbandonsIt) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/held", "first ", 5s, "second");
  test::TempDir folder;
  const std::string slowPng = (folder.Path() / "slow.png").string();
  // Within the share of pixels of a pool of one worker.
  test::WriteFile(folder.Path() / "slow.png", test::SlowPng(10000, 10000));
  const PictureWorkerLimits roomy{60'000, 4096, 12, 60s};
  auto neverAnswers = std::make_shared<std::atomic<bool>>(false);

  struct Case {
    const char* name;
    // Runs the wait served by `context`; true when it ended as a failure
    // and left nothing of it under way.
    std::function<bool(WaitContext& context)> wait;
  };
  const Case cases[] = {
      {"a request of the client",
       [&](WaitContext& context) {
         HttpSend client;
         client.SetWaitContext(&context);
         Bound(client);
         return !client.HTTPMethod("GET", server.Url("/held")) && client.LastFailure() == HttpFailure::Abandoned;
       }},
      {"the run's pool of requests",
       [&](WaitContext& context) {
         TransferPool pool(&context);
         HttpSend client;
         Bound(client);
         bool ended = false;
         if (!pool.Start(client, "GET", server.Url("/held"), [&ended](bool) { ended = true; })) return false;
         const bool stayed = pool.WaitUntil([&ended] { return ended; });
         const bool underWay = pool.Running() == 1;
         pool.CancelAll();
         return !stayed && !ended && underWay;
       }},
      {"a picture test in the worker",
       [&](WaitContext& context) {
         PictureWorker worker(PictureWorkerExecutable(), roomy, &context);
         const bool picture = worker.Test(slowPng, "slow.png");
         return !picture && worker.WorkerProcess() == -1;
       }},
      {"a picture test of the pool",
       [&](WaitContext& context) {
         PicturePool pool(1, PictureWorkerExecutable(), roomy, &context);
         const PicturePool::Ticket ticket = pool.Submit(FileDescriptor(::open(slowPng.c_str(), O_RDONLY)), "slow.png");
         if (ticket == 0) return false;
         const bool outcome = pool.Await(ticket).has_value();
         pool.Stop();
         return !outcome;
       }},
      {"the desktop's proxy",
       [&](WaitContext& context) {
         const ProxyRoute route =
             LookUpProxy("https://pictures.example/a.jpg", &context, [neverAnswers](const std::string&) {
               while (!*neverAnswers) std::this_thread::sleep_for(1ms);
               return ProxyRoute{true, {}, {}};
             });
         return !route.usable && route.problem.find("abandoned") != std::string::npos;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingObserver context;
    context.abandonAfterWakes = 3;
    EXPECT_TRUE(c.wait(context));
    EXPECT_EQ(context.wakes, 3) << "no turn after the one that abandoned the wait";
    EXPECT_EQ(context.started, 1);
    EXPECT_EQ(context.finished, 1);
    EXPECT_FALSE(context.unbalanced);
  }
  *neverAnswers = true;
}

}  // namespace
}  // namespace pixharbor
