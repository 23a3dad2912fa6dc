// The HTTP client's libcurl callbacks called directly, as libcurl would:
// what each answers, and the reason it leaves when it stops a transfer.
// No network: the times are set back instead of waited for.
#include "platform/net/transfer_callbacks.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/curl_handles.h"
#include "platform/net/tls_support.h"

namespace pixharbor {
namespace {

using namespace std::chrono_literals;

// A transfer state on an easy handle that never runs, bounded as a test
// needs it.
class TransferCallbacksTest : public testing::Test {
 protected:
  // The callbacks get their whole world through the state pointer, so the fixture fills it as a
  // client would: document and sink point at members here, which lets a test assign sink_ later
  // and have OnBody see it without touching state_.
  TransferCallbacksTest() {
    LoadTlsSupport();
    easy_.reset(curl_easy_init());
    state_.handle = easy_.get();
    state_.document = &document_;
    state_.sink = &sink_;
    // A bound this small is reached with a few letters: 4 + 6 bytes just fit, 8 + 3 do not.
    state_.bounds.maxBodyBytes = 10;
    state_.bounds.stallLimit = 30s;
    state_.bounds.totalLimit = 600s;
    state_.bounds.lowSpeedSpan = 60s;
    state_.bounds.lowSpeedBytes = 1024;
  }

  // libcurl hands a write callback an element size of 1 and a count, and takes a return value
  // equal to their product as success. The piece is passed by value because the callback wants a
  // mutable char pointer.
  std::size_t Body(std::string piece) { return OnBody(piece.data(), 1, piece.size(), &state_); }

  // state_ holds pointers to the three members above it. Declared last, it is destroyed first, so
  // it does not outlive what it points at.
  EasyHandle easy_;
  std::string document_;
  // While this is unset the body goes to document_; a test that assigns it diverts the body.
  HttpSend::BodySink sink_;
  TransferState state_;
};

TEST_F(TransferCallbacksTest, TheBodyIsTakenWhole) {
  ASSERT_TRUE(easy_);
  EXPECT_EQ(Body("abcd"), 4u);
  // An empty body may come as a piece of no bytes.
  EXPECT_EQ(Body(""), 0u);
  // 4 + 6 = 10 bytes, exactly maxBodyBytes: the bound itself is still allowed.
  EXPECT_EQ(Body("efghij"), 6u);
  EXPECT_EQ(document_, "abcdefghij");
  EXPECT_EQ(state_.received, 10u);
  EXPECT_TRUE(state_.abortReason.empty());
}

TEST_F(TransferCallbacksTest, ABodyPastItsBoundStopsTheTransfer) {
  ASSERT_TRUE(easy_);
  // 8 of the 10 bytes are used up, so the next 3 would make 11.
  EXPECT_EQ(Body("abcdefgh"), 8u);
  // Not the piece's size: libcurl stops the transfer.
  EXPECT_EQ(Body("ijk"), CURL_WRITEFUNC_ERROR);
  EXPECT_EQ(document_, "abcdefgh") << "nothing of the piece past the bound is kept";
  EXPECT_EQ(state_.abortKind, HttpFailure::TooBig);
  EXPECT_EQ(state_.abortReason, "body larger than 10 bytes");
}

TEST_F(TransferCallbacksTest, TheSinkTakesTheBodyAndMayRefuseIt) {
  ASSERT_TRUE(easy_);
  std::vector<std::string> pieces;
  // The piece is recorded before the answer is given, so the refused "no" is expected in the list
  // too.
  sink_ = [&pieces](std::string_view piece) {
    pieces.emplace_back(piece);
    return piece != "no";
  };
  EXPECT_EQ(Body("ab"), 2u);
  EXPECT_EQ(Body("no"), CURL_WRITEFUNC_ERROR);
  EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "no"}));
  EXPECT_TRUE(document_.empty()) << "the body goes to the sink instead of the document";
  EXPECT_EQ(state_.abortKind, HttpFailure::BodyRefused);
  EXPECT_EQ(state_.abortReason, "body refused by its receiver");
}

TEST_F(TransferCallbacksTest, HeaderLinesAreCountedAndNeverRefused) {
  std::string line = "Content-Type: image/png\r\n";
  // Set back 10 s, so the check for less than 5 s below can pass only if OnHeader renews the time
  // itself.
  state_.lastActivity = TransferClock::now() - 10s;
  EXPECT_EQ(OnHeader(line.data(), 1, line.size(), &state_), line.size());
  EXPECT_EQ(OnHeader(line.data(), 1, line.size(), &state_), line.size());
  // The count adds up over calls: two lines of 25 bytes give 50.
  EXPECT_EQ(state_.headerBytes, 2 * line.size());
  EXPECT_GT(state_.lastActivity, TransferClock::now() - 5s) << "a header line is activity";
}

TEST_F(TransferCallbacksTest, TheFirstRequestStartsTheClockOfTheLowSpeedRule) {
  // Bytes that came in before the request are the span's baseline, not part of what it receives:
  // spanStartBytes must take over this 7.
  state_.headerBytes = 7;
  EXPECT_EQ(OnRequestReady(&state_, nullptr, nullptr, 0, 0), CURL_PREREQFUNC_OK);
  EXPECT_TRUE(state_.requestSent);
  EXPECT_EQ(state_.spanStartBytes, 7u);
  const TransferClock::time_point firstSpan = state_.spanStart;
  // A redirect's request keeps the span that runs.
  state_.headerBytes = 90;
  EXPECT_EQ(OnRequestReady(&state_, nullptr, nullptr, 0, 0), CURL_PREREQFUNC_OK);
  // A second call that restarted the span would show here as a later start and below as 90 instead
  // of 7.
  EXPECT_EQ(state_.spanStart, firstSpan);
  EXPECT_EQ(state_.spanStartBytes, 7u);
}

// Each case changes one fresh state through arrange and asks OnProgress once. A case must keep the
// other rules quiet, or a different bound could stop the transfer first and leave its own reason.
TEST_F(TransferCallbacksTest, EachBoundStopsTheTransferWithItsOwnReason) {
  struct Case {
    const char* what;
    std::function<void(TransferState&)> arrange;
    curl_off_t downloaded;
    bool stops;
    HttpFailure kind;
    std::string reason;
  };
  const auto ago = [](TransferClock::duration d) { return TransferClock::now() - d; };
  const Case cases[] = {
      {"fresh, request out", [](TransferState& s) { s.requestSent = true; }, 0, false, HttpFailure::Other, ""},
      {"past the total bound", [&](TransferState& s) { s.startedAt = ago(601s); }, 0, true, HttpFailure::TotalTimeout,
       "not complete within 600 s"},
      {"total bound off",
       [&](TransferState& s) {
         // A zero duration switches the bound off, so even 10000 s do not stop the transfer.
         s.bounds.totalLimit = {};
         s.startedAt = ago(10000s);
       },
       0, false, HttpFailure::Other, ""},
      // Connecting is the connect time-out's to bound.
      {"silent before the request", [&](TransferState& s) { s.lastActivity = ago(31s); }, 0, false, HttpFailure::Other,
       ""},
      {"silent, no answer yet",
       [&](TransferState& s) {
         s.requestSent = true;
         // A span of 1 s is far from the 60 s of the low-speed rule, which leaves the 31 s of
         // silence as the one thing to stop for.
         s.spanStart = ago(1s);
         s.lastActivity = ago(31s);
       },
       0, true, HttpFailure::Unanswered, "nothing received for 30 s"},
      {"silent after the headers",
       [&](TransferState& s) {
         s.requestSent = true;
         s.spanStart = ago(1s);
         // The same silence as in the case before, but bytes have arrived, so the kind changes
         // from Unanswered to Stalled.
         s.headerBytes = 200;
         s.lastActivity = ago(31s);
       },
       0, true, HttpFailure::Stalled, "nothing received for 30 s"},
      {"body bytes are activity",
       [&](TransferState& s) {
         s.requestSent = true;
         s.spanStart = ago(1s);
         // Just as silent by this time, but the 5 body bytes reported to OnProgress are news and
         // count as activity.
         s.lastActivity = ago(31s);
       },
       5, false, HttpFailure::Other, ""},
      {"a trickle over the span",
       [&](TransferState& s) {
         s.requestSent = true;
         // Headers and body count together: 100 + 900 = 1000 bytes, less than the 1024 required,
         // after 61 s of a 60 s span.
         s.headerBytes = 100;
         s.spanStart = ago(61s);
       },
       900, true, HttpFailure::TooSlow, "fewer than 1024 bytes received in 60 s"},
      {"enough over the span",
       [&](TransferState& s) {
         s.requestSent = true;
         // 100 + 924 = 1024 bytes, exactly the required number, which is enough.
         s.headerBytes = 100;
         s.spanStart = ago(61s);
       },
       924, false, HttpFailure::Other, ""},
      {"low-speed rule off",
       [&](TransferState& s) {
         s.requestSent = true;
         s.bounds.lowSpeedSpan = {};
         s.spanStart = ago(1000s);
       },
       1, false, HttpFailure::Other, ""},
  };
  for (const Case& c : cases) {
    // A new state for each case, since a reason left by one stop would otherwise show in the next.
    TransferState state;
    state.bounds = state_.bounds;
    // Cases that do not set the span themselves start with a fresh one.
    state.spanStart = TransferClock::now();
    c.arrange(state);
    // The arguments follow libcurl's progress callback: download total, downloaded so far, upload
    // total, uploaded so far. A nonzero answer makes libcurl abort.
    const int answer = OnProgress(&state, 0, c.downloaded, 0, 0);
    EXPECT_EQ(answer != 0, c.stops) << c.what;
    EXPECT_EQ(state.abortReason, c.reason) << c.what;
    // Where nothing stops, the kind in the table is a filler and is not compared.
    if (c.stops) {
      EXPECT_EQ(state.abortKind, c.kind) << c.what;
    }
  }
}

TEST_F(TransferCallbacksTest, AFollowedRedirectMayStartTheBodyCountAnew) {
  state_.requestSent = true;
  state_.spanStart = TransferClock::now();
  EXPECT_EQ(OnProgress(&state_, 0, 300, 0, 0), 0);
  EXPECT_EQ(OnProgress(&state_, 0, 500, 0, 0), 0);
  // The next hop's body starts again from nothing.
  EXPECT_EQ(OnProgress(&state_, 0, 40, 0, 0), 0);
  // Progress reports are running totals, so the differences are added: 300, then 200 more, then 40
  // counted from zero because the total fell below 500. That makes 540.
  EXPECT_EQ(state_.bodyBytesSent, 540u);
}

}  // namespace
}  // namespace pixharbor
