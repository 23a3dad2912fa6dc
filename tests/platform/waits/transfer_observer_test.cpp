// The transfer observer as the HTTP client uses it: it brackets every
// transfer made on its thread, is woken while the transfer waits and when
// its descriptor is ready, and is never seen by other threads or by a
// transfer started from within its own wake-up.
#include "platform/waits/transfer_observer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/net/http_send.h"
#include "test_server.h"
#include "installed_observer.h"

namespace pixharbor {
namespace {

using namespace std::chrono_literals;
using test::InstalledObserver;
using test::TestServer;
using test::Transport;

// Test double that counts the calls a transfer makes on it. The public fields set its answers
// before a transfer and hold the evidence afterwards. The boolean flags other than inWake are
// never cleared, so one breach at any point still shows at the end.
class RecordingObserver : public TransferObserver {
 public:
  void Started() override {
    ++started;
    // The count is raised first, so a proper start finds finished one behind: 1 and 0 on the first
    // transfer. A second start without a finish gives 2 and 0 and is recorded.
    if (finished != started - 1) unbalanced = true;
  }
  int WakeDescriptor() const override { return descriptor; }
  int MaxWaitMilliseconds() const override { return maxWait; }
  void Wake() override {
    // inWake stays set while onWake runs, so a wake arriving from inside the callback is caught
    // here.
    if (inWake) nestedWake = true;
    inWake = true;
    ++wakes;
    if (onWake) onWake();
    inWake = false;
  }
  void Finished() override {
    ++finished;
    // Both counts must agree again after each finish; a finish with no start would give 1 against
    // 0.
    if (finished != started) unbalanced = true;
  }
  // Turns true during the wake that reaches the limit and stays true: with 3, from the third wake
  // on. A negative limit switches it off, while 0 would abandon before any wake.
  bool Abandoned() const override { return abandonAfterWakes >= 0 && wakes >= abandonAfterWakes; }

  int started = 0, wakes = 0, finished = 0;
  bool unbalanced = false, inWake = false, nestedWake = false;
  int descriptor = -1;
  int maxWait = 10;
  int abandonAfterWakes = -1;  // never
  std::function<void()> onWake;
};

// Gives each client short limits, so that a transfer that gets stuck fails its test within
// seconds.
void Bound(HttpSend& client) {
  client.ConnectTimeoutSeconds = 5;
  client.StallTimeoutSeconds = 5;
}

TEST(TransferObserverTest, EveryTransferIsBracketedAndWokenWhileItWaits) {
  TestServer server(Transport::kHttps);
  server.ServeBytes("/now", "whole body");
  server.ServeStall("/slow", "first ", 300ms, "second");
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
  struct Case {
    const char* name;
    std::string url;
    bool ok;
    std::string body;
    // A lower bound only, since the number of waits depends on timing; 0 asks for nothing.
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
    // A new observer for each case starts its counts at zero. It is declared before the
    // installation and so outlives it.
    RecordingObserver observer;
    InstalledObserver installed(&observer);
    HttpSend client;
    Bound(client);
    EXPECT_EQ(client.HTTPMethod("GET", c.url), c.ok) << client.LastError();
    EXPECT_EQ(client.Document, c.body);
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_FALSE(observer.unbalanced);
    EXPECT_GE(observer.wakes, c.minWakes);
  }
}

TEST(TransferObserverTest, AnAbandonedTransferFailsAtOnce) {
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
    InstalledObserver installed(&observer);
    HttpSend client;
    Bound(client);
    std::string sunk;
    // The body is gathered here, and the successful case compares this string instead of Document.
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
      // The limit lies well below both the server's 5 s pause and the client's 5 s stall timeout,
      // so neither of them can be what ended the transfer.
      EXPECT_LT(elapsed, 2500ms) << "half the server's pause";
      EXPECT_EQ(observer.wakes, c.abandonAfterWakes) << "no wait after the one that abandoned it";
    }
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.finished, 1);
    EXPECT_FALSE(observer.unbalanced);
  }
}

TEST(TransferObserverTest, ARequestThatCannotBeMadeNeverStartsATransfer) {
  RecordingObserver observer;
  InstalledObserver installed(&observer);
  HttpSend client;
  // This value makes the request fail before any transfer begins. A refused connection differs:
  // there the observer still sees one start and one finish.
  client.Protocol = "3.5";
  EXPECT_FALSE(client.HTTPMethod("GET", "http://127.0.0.1:1/"));
  EXPECT_EQ(observer.started, 0);
  EXPECT_EQ(observer.finished, 0);
}

TEST(TransferObserverTest, AReadyDescriptorEndsEveryWait) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/slow", "a", 300ms, "b");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);  // stays unread: ready all the time

  RecordingObserver observer;
  observer.descriptor = pipeEnds[0];
  observer.maxWait = 5000;  // so that only the descriptor can end the waits early
  {
    // The block ends the client and the installation before the pipe ends are closed below.
    InstalledObserver installed(&observer);
    HttpSend client;
    Bound(client);
    EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/slow")));
  }
  // With waits of up to 5000 ms, a 300 ms pause could not give this many wakes unless the
  // descriptor ended them.
  EXPECT_GE(observer.wakes, 10);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(TransferObserverTest, OtherThreadsDoNotSeeTheObserver) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/slow", "a", 100ms, "b");
  RecordingObserver observer;
  InstalledObserver installed(&observer);
  bool ok = false;
  std::thread other([&] {
    HttpSend client;
    Bound(client);
    ok = client.HTTPMethod("GET", server.Url("/slow"));
  });
  // Joining first makes the other thread's write to ok visible here, so a plain bool is enough.
  other.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(observer.started, 0);
  EXPECT_EQ(observer.wakes, 0);
}

TEST(TransferObserverTest, ATransferStartedFromAWakeUpRunsUnobserved) {
  TestServer server(Transport::kHttp);
  server.ServeStall("/outer", "outer ", 200ms, "done");
  server.ServeBytes("/inner", "inner body");
  RecordingObserver observer;
  std::string innerBody;
  bool innerOk = false;
  observer.onWake = [&] {
    // Wake counts before it calls back, so the first wake sees 1 and later ones return here. Just
    // one inner transfer is made.
    if (observer.wakes != 1) return;
    HttpSend inner;
    Bound(inner);
    innerOk = inner.HTTPMethod("GET", server.Url("/inner"));
    innerBody = inner.Document;
  };
  InstalledObserver installed(&observer);
  HttpSend client;
  Bound(client);
  EXPECT_TRUE(client.HTTPMethod("GET", server.Url("/outer")));
  EXPECT_EQ(client.Document, "outer done");
  EXPECT_TRUE(innerOk);
  EXPECT_EQ(innerBody, "inner body");
  // Still 1 although two transfers ran on this thread, because the inner one was not reported.
  EXPECT_EQ(observer.started, 1);
  EXPECT_EQ(observer.finished, 1);
  EXPECT_FALSE(observer.nestedWake);

  // Once the outer transfer is over, the next one is observed again.
  observer.onWake = nullptr;
  HttpSend after;
  Bound(after);
  EXPECT_TRUE(after.HTTPMethod("GET", server.Url("/inner")));
  EXPECT_EQ(observer.started, 2);
}

TEST(TransferObserverTest, InstallingHandsBackThePreviousObserver) {
  RecordingObserver first, second;
  TransferObserver* before = SetTransferObserver(&first);
  EXPECT_EQ(SetTransferObserver(&second), &first);
  EXPECT_EQ(ObserverForThisThread(), &second);
  // Putting back the observer found at the start keeps later tests on this thread from reaching
  // these locals after they are gone.
  EXPECT_EQ(SetTransferObserver(before), &second);
  EXPECT_EQ(ObserverForThisThread(), before);
}

}  // namespace
}  // namespace pixharbor
