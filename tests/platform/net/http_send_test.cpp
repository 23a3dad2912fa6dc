// HttpSend against the local test server: the request it sends, the answer
// it hands back, and every way an exchange fails.
#include "platform/net/http_send.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content_coding.h"
#include "full_backlog.h"
#include "platform/net/connection_cache.h"
#include "test_server.h"

namespace pixharbor {
namespace {

using namespace std::chrono_literals;
using test::FullBacklog;
using test::TestServer;
using test::Transport;

// Keeps a test that goes wrong from waiting out the program's own bounds.
void ShortenTimeouts(HttpSend& client) {
  // Tests that want a limit to strike set a lower one after this call, because calling it later
  // would put 5 s back.
  client.ConnectTimeoutSeconds = 5;
  client.StallTimeoutSeconds = 5;
}

// Gives 256 bytes, 0 to 255 in order. The NUL comes first, so a body handled as a C string
// anywhere on the way would come back empty.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// The cases share one server but each gets a fresh client, so no setting carries over from one
// case to the next.
TEST(HttpSendTest, RequestCarriesProtocolUserAgentAndHeaders) {
  struct Case {
    const char* name;
    std::string protocol;
    bool setUserAgent;  // false: the fresh client's own
    std::string userAgent;
    std::vector<std::string> headers;
    std::string expectedVersion;
    std::string expectedUserAgent;  // empty: no User-Agent header at all
  };
  // The first case pins the client's own defaults, version number included, so a change of the
  // default User-Agent has to be made here as well.
  const Case cases[] = {
      {"defaults", "1.1", false, "", {}, "HTTP/1.1", "Pixharbor/1.4.10.0"},
      {"browser", "1.1", true, "Mozilla/5.0 (X11)", {"Accept: text/html"}, "HTTP/1.1", "Mozilla/5.0 (X11)"},
      {"http 1.0", "1.0", true, "Agent/2", {"X-One: 1", "X-Two: two words"}, "HTTP/1.0", "Agent/2"},
      {"no user agent", "1.1", true, "", {"Accept: image/png"}, "HTTP/1.1", ""},
  };
  TestServer server;
  server.ServeBytes("/page", "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the count of one request below would include those of earlier cases.
    server.ClearRequests();
    HttpSend client;
    ShortenTimeouts(client);
    client.Protocol = c.protocol;
    // Leaving the field alone and setting it empty differ: the first sends the client's own name,
    // the second sends no User-Agent header at all.
    if (c.setUserAgent) client.UserAgent = c.userAgent;
    client.Headers = c.headers;
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/page"))) << client.LastError();
    EXPECT_EQ(client.Document, "ok");
    const auto requests = server.Requests();
    // Stops the test on a mismatch, because the next line indexes the first element.
    ASSERT_EQ(requests.size(), 1u);
    const test::RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/page");
    EXPECT_EQ(request.version, c.expectedVersion);
    if (c.expectedUserAgent.empty()) {
      EXPECT_FALSE(request.HasHeader("User-Agent"));
    } else {
      EXPECT_EQ(request.HeaderCount("User-Agent"), 1u);
      EXPECT_EQ(request.Header("User-Agent"), c.expectedUserAgent);
    }
    for (const std::string& line : c.headers) {
      const std::string name = line.substr(0, line.find(':'));
      // Skips the colon and exactly one space: "X-Two: two words" gives the name X-Two and the
      // value "two words". Lines in the table have to keep that form.
      const std::string value = line.substr(line.find(':') + 2);
      // A line of the caller's replaces libcurl's own header of that name.
      EXPECT_EQ(request.HeaderCount(name), 1u) << name;
      EXPECT_EQ(request.Header(name), value) << name;
    }
    // No content coding is asked for unless the caller asks.
    EXPECT_EQ(request.HeaderCount("Accept-Encoding"), 1u);
    // The value identity tells the server to send the body as it is, uncompressed.
    EXPECT_EQ(request.Header("Accept-Encoding"), "identity");
  }
}

// Sends bodies through unchanged whatever bytes they hold, and shows that an error status still
// counts as success: the caller has to look at ResultCode to learn of a 404 or 500.
TEST(HttpSendTest, DocumentHoldsTheBodyBytesAndResultCodeTheStatus) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // The length 6 is needed for the NUL case: its literal starts with a NUL, so without the length
  // the body would be empty and the case would repeat the one below it.
  const Case cases[] = {
      {"every byte value", AllByteValues(), 200},
      {"NUL bytes", std::string("\0a\0\0b\0", 6), 200},
      {"empty body", "", 200},
      {"not found page", "<html>not here</html>", 404},
      {"server error page", "oops", 500},
      {"no content", "", 204},
  };
  TestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ServeBytes("/body", c.body, "application/octet-stream", c.status);
    HttpSend client;
    ShortenTimeouts(client);
    // Any status is an answer that arrived.
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/body"))) << client.LastError();
    EXPECT_EQ(client.ResultCode, c.status);
    EXPECT_EQ(client.Document, c.body);
  }
}

// The server speaks TLS unless told otherwise, as in most tests here; this one covers a first
// request made over plain http.
TEST(HttpSendTest, PlainHttpWorksToo) {
  TestServer server(Transport::kHttp);
  server.ServeBytes("/a.jpg", "jpeg bytes", "image/jpeg");
  HttpSend client;
  ShortenTimeouts(client);
  ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/a.jpg"))) << client.LastError();
  EXPECT_EQ(client.Document, "jpeg bytes");
}

// Two certificates that must be refused for different reasons: one that no trusted authority
// signed, and one from a trusted authority that names another host.
TEST(HttpSendTest, UnverifiableServerIsAFailedFetch) {
  struct Case {
    const char* name;
    Transport transport;
    std::string reason;  // part of libcurl's account of the refusal
  };
  const Case cases[] = {
      {"self-signed", Transport::kHttpsUntrusted, "self-signed certificate"},
      {"trusted authority, other host", Transport::kHttpsWrongHost, "matches target host name"},
  };
  // The test authority is trusted, so only the certificate itself can be
  // what is refused.
  test::TrustTestCa();
  // The servers are built inside the loop, after the authority is trusted. Without that trust the
  // second case could fail for its unknown issuer and never reach the check of the host name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.transport);
    server.ServeBytes("/page", "secret page");
    HttpSend client;
    ShortenTimeouts(client);
    EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/page")));
    EXPECT_EQ(client.Document, "");
    // Zero stands for no HTTP status received, which sets this apart from an error page with its
    // 4xx or 5xx.
    EXPECT_EQ(client.ResultCode, 0);
    // The reasons are pieces of the wording of libcurl and its TLS library, so a change of either
    // may call for other strings here.
    EXPECT_NE(client.LastError().find(c.reason), std::string::npos) << client.LastError();
    // The handshake was refused, so no request was ever made.
    EXPECT_EQ(server.RequestCount(), 0u);
  }
}

// Breaks the exchange at three points: before the headers, in the middle of the body, and by
// ending the body early. A part that did arrive, such as "first half ", must not be left in
// Document, where a caller could take it for the whole.
TEST(HttpSendTest, ExchangeThatBreaksOffIsAFailedFetchWithoutBody) {
  TestServer server;
  // Before the headers: the handler holds back its answer.
  server.Handle("/silent", [&server](const httplib::Request&, httplib::Response& response) {
    server.Pause(20s);
    response.set_content("late", "text/plain");
  });
  server.ServeStall("/stall-mid-body", "first half ", 20s, "second half");
  server.ServeCutOff("/cut-off", "only part of it", 1000);

  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"silent server", "/silent"}, {"stall mid-body", "/stall-mid-body"}, {"cut off", "/cut-off"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSend client;
    ShortenTimeouts(client);
    // Far below the 20 s for which the server holds back, so it is the client that gives up and
    // not the server that finishes late.
    client.StallTimeoutSeconds = 1;
    // A body from before makes the check below mean something: a failed fetch has to empty
    // Document, not merely leave it untouched.
    client.Document = "left over from before";
    EXPECT_FALSE(client.HTTPMethod("GET", server.Url(c.path)));
    EXPECT_EQ(client.Document, "");
    EXPECT_FALSE(client.LastError().empty());
  }
}

// The stall limit measures silence, not total time. Six pieces with five pauses of 400 ms take
// about 2 s, twice the limit of 1 s, yet no single gap is longer than 0.4 s.
TEST(HttpSendTest, SlowButSteadyServerIsNotAbandoned) {
  TestServer server;
  const std::string piece = "piece;";
  constexpr int kPieces = 6;
  server.Handle("/slow", [&server, piece](const httplib::Request&, httplib::Response& response) {
    // httplib calls this again and again with the count of bytes written so far: at 0, 6, 12, 18,
    // 24 and 30 it sends one 6-byte piece, and at 36 it ends the body. At offset 0 there is no
    // pause, so the answer starts at once.
    response.set_chunked_content_provider("text/plain", [&server, piece](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= piece.size() * kPieces) {
        sink.done();
        return true;
      }
      // Longer in all than the stall limit, but never silent for that long.
      if (offset > 0 && !server.Pause(400ms)) return false;
      return sink.write(piece.data(), piece.size());
    });
  });
  HttpSend client;
  ShortenTimeouts(client);
  client.StallTimeoutSeconds = 1;
  ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/slow"))) << client.LastError();
  std::string expected;
  for (int i = 0; i < kPieces; ++i) expected += piece;
  EXPECT_EQ(client.Document, expected);
}

// Covers the two bounds that catch a server which never falls silent: a least number of bytes per
// span, and a limit on the whole exchange.
TEST(HttpSendTest, TooSlowOrTooLongAnExchangeIsAFailedFetch) {
  TestServer server;
  // Each a byte at a time: 5 bytes a second, and 50 bytes a second for 2 s.
  server.ServeTrickle("/trickle", std::string(40, 't'), 200ms);
  // The same path serves two cases: its 2 s fit into a total of 10 s and break a total of 1 s.
  server.ServeTrickle("/steady", std::string(100, 's'), 20ms);
  struct Case {
    const char* name;
    const char* path;
    long totalSeconds;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"fewer bytes in a span than the low-speed rule asks", "/trickle", 10, false, "fewer than 20 bytes"},
      {"steady above the low-speed rule", "/steady", 10, true, ""},
      {"steady but longer than the total bound", "/steady", 1, false, "not complete within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSend client;
    ShortenTimeouts(client);
    // Together these ask for 20 bytes in each second. The trickle brings about 5 and fails; the
    // steady body brings about 50 and passes.
    client.LowSpeedSeconds = 1;
    client.LowSpeedBytes = 20;
    client.TotalTimeoutSeconds = c.totalSeconds;
    // A steady clock, so a change of the system time during the test cannot distort the elapsed
    // time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.HTTPMethod("GET", server.Url(c.path)), c.ok) << client.LastError();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (c.ok) {
      EXPECT_EQ(client.Document, std::string(100, 's'));
    } else {
      EXPECT_EQ(client.Document, "");
      EXPECT_NE(client.LastError().find(c.reason), std::string::npos) << client.LastError();
      // The trickle would take 8 s and the stall bound never fires.
      EXPECT_LT(elapsed, 5s);
    }
  }
}

// Here no connection comes about at all, so there is no status and no body, and what Document held
// before the call must be gone.
TEST(HttpSendTest, RefusedConnectionIsAFailedFetch) {
  HttpSend client;
  ShortenTimeouts(client);
  client.Document = "left over from before";
  EXPECT_FALSE(client.HTTPMethod("GET", "https://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/page"));
  EXPECT_EQ(client.Document, "");
  EXPECT_EQ(client.ResultCode, 0);
}

// The full backlog keeps the connection from completing without refusing it, so the client's own
// limit has to end the wait.
TEST(HttpSendTest, ConnectingGivesUpAfterTheConnectTimeout) {
  FullBacklog backlog;
  HttpSend client;
  client.ConnectTimeoutSeconds = 1;
  // The stall limit does not apply before a request is sent; a wrong one
  // would let the client wait for libcurl's own 300 s instead.
  client.StallTimeoutSeconds = 1;
  EXPECT_FALSE(client.HTTPMethod("GET", "https://127.0.0.1:" + std::to_string(backlog.Port()) + "/page"));
  EXPECT_EQ(client.Document, "");
  // This is libcurl's text for a timeout. It proves that the attempt ran out of time, where a
  // refused connection would also have returned false with an empty Document.
  EXPECT_NE(client.LastError().find("Timeout was reached"), std::string::npos) << client.LastError();
}

// Follows redirects of each status used here, whether the target is absolute or relative, but not
// from https to another scheme and not past ten hops.
TEST(HttpSendTest, RedirectsAreFollowedUpToTheLimit) {
  TestServer server;
  TestServer plainServer(Transport::kHttp);
  plainServer.ServeBytes("/plain-final", "plain final page");
  server.ServeBytes("/final", "final page");
  // A chain /chain/N -> /chain/N-1 -> ... -> /chain/0 -> /final.
  for (int i = 0; i <= 11; ++i) {
    // /chain/N takes N + 1 redirects to reach /final, because the step from /chain/0 counts too.
    // So /chain/9 needs ten and still passes, while /chain/10 needs eleven and fails.
    server.ServeRedirect("/chain/" + std::to_string(i), i == 0 ? "/final" : "/chain/" + std::to_string(i - 1));
  }
  server.ServeRedirect("/moved-permanently", server.Url("/final"), 301);
  // Without a leading slash the target is resolved against the folder of /see-other, which is the
  // root, and so leads to /final.
  server.ServeRedirect("/see-other", "final", 303);
  server.ServeRedirect("/temporary", "/final", 307);
  server.ServeRedirect("/permanent", "/final", 308);
  // The target does exist and would answer, so a client that followed the step down to http would
  // be noticed by its Document and by the request count at the end.
  server.ServeRedirect("/to-plain-http", plainServer.Url("/plain-final"));
  server.ServeRedirect("/loop", "/loop");
  server.ServeRedirect("/to-ftp", "ftp://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a.jpg");
  // If this were followed, the contents of a local file would end up in Document; the comparison
  // with an empty document guards against that.
  server.ServeRedirect("/to-file", "file:///etc/hostname");

  struct Case {
    const char* name;
    std::string path;
    bool ok;
    std::string document;
  };
  const Case cases[] = {
      {"302 relative", "/chain/0", true, "final page"},
      {"301 absolute", "/moved-permanently", true, "final page"},
      {"303 relative to folder", "/see-other", true, "final page"},
      {"307", "/temporary", true, "final page"},
      {"308", "/permanent", true, "final page"},
      {"https to http", "/to-plain-http", false, ""},
      {"ten redirects", "/chain/9", true, "final page"},
      {"eleven redirects", "/chain/10", false, ""},
      {"loop", "/loop", false, ""},
      {"to ftp", "/to-ftp", false, ""},
      {"to a file", "/to-file", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSend client;
    ShortenTimeouts(client);
    EXPECT_EQ(client.HTTPMethod("GET", server.Url(c.path)), c.ok) << client.LastError();
    // The bodies of the redirects themselves never show.
    EXPECT_EQ(client.Document, c.document);
    if (c.ok) {
      EXPECT_EQ(client.ResultCode, 200);
    }
  }
  // The plain server is never cleared, so this one check covers the whole table.
  EXPECT_EQ(plainServer.RequestCount(), 0u) << "nothing went out over http after https";
}

// The bound is inclusive: 1000 bytes pass and 1001 fail. With an announced length the excess can
// be seen from the headers; a chunked body shows it only while it arrives.
TEST(HttpSendTest, BodyLargerThanTheBoundIsAFailedFetch) {
  constexpr std::uint64_t kBound = 1000;
  struct Case {
    const char* name;
    std::uint64_t size;
    bool chunked;  // true: no Content-Length, so only the bytes themselves tell
    bool ok;
  };
  const Case cases[] = {
      {"announced, at the bound", kBound, false, true}, {"announced, one byte over", kBound + 1, false, false},
      {"chunked, at the bound", kBound, true, true},    {"chunked, one byte over", kBound + 1, true, false},
      {"chunked, far over", 8u << 20, true, false},
  };
  TestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ServeLargeBody("/big", c.size, c.chunked);
    HttpSend client;
    ShortenTimeouts(client);
    client.MaxBodyBytes = kBound;
    EXPECT_EQ(client.HTTPMethod("GET", server.Url("/big")), c.ok) << client.LastError();
    // A body over the bound is dropped whole, not cut down to its first 1000 bytes.
    EXPECT_EQ(client.Document.size(), c.ok ? c.size : 0u);
  }
}

// With a sink set, the body goes to the sink piece by piece and Document stays empty. Through the
// redirect the sink must get the same 3 MiB and nothing of the redirect's own answer, which the
// exact size check would reveal.
TEST(HttpSendTest, BodySinkReceivesTheFinalBodyInsteadOfDocument) {
  constexpr std::uint64_t kSize = 3u << 20;
  TestServer server;
  // The body opens with these four bytes and follows the server's pattern from index 4 on, which
  // is where the comparison below starts.
  server.ServeLargeBody("/large.png", kSize, false, "\x89PNG");
  server.ServeRedirect("/moved.png", "/large.png");
  for (const char* path : {"/large.png", "/moved.png"}) {
    SCOPED_TRACE(path);
    std::string received;
    int chunks = 0;
    HttpSend client;
    ShortenTimeouts(client);
    client.MaxBodyBytes = 512ull << 20;
    // Returning true asks for the next piece; the test after this one covers false.
    client.SetBodySink([&](std::string_view chunk) {
      received.append(chunk);
      ++chunks;
      return true;
    });
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url(path))) << client.LastError();
    EXPECT_EQ(client.Document, "");
    // More than one call shows that the body is passed on as it comes and not gathered first.
    EXPECT_GT(chunks, 1);
    ASSERT_EQ(received.size(), kSize);
    EXPECT_EQ(received.substr(0, 4), "\x89PNG");
    bool same = true;
    // Stops at the first wrong byte and reports once, instead of running an expectation for each
    // of some three million bytes.
    for (std::uint64_t i = 4; i < kSize && same; ++i) same = received[i] == TestServer::LargeBodyByte(i);
    EXPECT_TRUE(same);
  }
}

// A sink can end a fetch early, and the caller then sees a failed fetch although the server did
// nothing wrong.
TEST(HttpSendTest, BodySinkThatRefusesAbortsTheFetch) {
  TestServer server;
  server.ServeLargeBody("/large.jpg", 4u << 20);
  std::uint64_t received = 0;
  HttpSend client;
  ShortenTimeouts(client);
  client.SetBodySink([&](std::string_view chunk) {
    received += chunk.size();
    // Turns false with the piece that brings the total to 1 MiB or more. The body has 4 MiB, so a
    // total below that shows that the transfer stopped and the rest was not fed to the sink.
    return received < (1u << 20);
  });
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/large.jpg")));
  EXPECT_LT(received, 4u << 20);
}

// Setting ContentCodings does two things, asking for the codings and decoding the answer. An
// Accept-Encoding line among Headers only asks, and the caller then gets the coded bytes as they
// were sent.
TEST(HttpSendTest, ACodedBodyIsDecodedOnlyWhenItsCodingWasAskedFor) {
  const std::string page = "<html>" + std::string(5000, 'x') + "</html>";
  TestServer server;
  struct Case {
    const char* name;
    std::string contentCodings;
    std::vector<std::string> headers;
    std::string expectedAcceptEncoding;
    bool decoded;
  };
  const Case cases[] = {
      {"nothing asked", "", {"Accept: text/html"}, "identity", false},
      {"caller's own header, no decoding", "", {"Accept-Encoding: gzip"}, "gzip", false},
      {"codings asked", "gzip, deflate, br, zstd", {}, "gzip, deflate, br, zstd", true},
  };
  for (test::Coding coding : test::AllCodings()) {
    // Sent coded whatever the request asked for, as some servers do; under
    // a type that the test server does not compress again on its own.
    const std::string packed = test::Encode(coding, page);
    // The answer names its coding in each case, so the cases without decoding show that this
    // header alone does not make the client decode.
    server.ServeBytes("/page", packed, "application/octet-stream", 200,
                      {{"Content-Encoding", test::CodingName(coding)}});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(test::CodingName(coding)) + ", " + c.name);
      server.ClearRequests();
      HttpSend client;
      ShortenTimeouts(client);
      client.ContentCodings = c.contentCodings;
      client.Headers = c.headers;
      ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/page"))) << client.LastError();
      // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies, one of them
      // binary.
      EXPECT_TRUE(client.Document == (c.decoded ? page : packed));
      const auto requests = server.Requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].HeaderCount("Accept-Encoding"), 1u);
      EXPECT_EQ(requests[0].Header("Accept-Encoding"), c.expectedAcceptEncoding);
    }
  }
}

// Limits what a small coded answer can grow to in memory: the bound applies to the bytes after
// decoding.
TEST(HttpSendTest, TheBodyBoundCountsDecodedBytes) {
  TestServer server;
  // Zeros pack extremely well, so the coded body stays far below the 1 MiB bound while its 2 MiB
  // of content exceed it. Counting the bytes on the wire would let this fetch pass.
  server.ServeBytes("/page", test::ZstdOfHeadAndZeros("", 2u << 20), "application/octet-stream", 200,
                    {{"Content-Encoding", "zstd"}});
  HttpSend client;
  ShortenTimeouts(client);
  client.ContentCodings = "zstd";
  client.MaxBodyBytes = 1u << 20;
  EXPECT_FALSE(client.HTTPMethod("GET", server.Url("/page")));
  EXPECT_TRUE(client.Document.empty());
}

// Encoded are the space, control bytes, 0x7F and bytes from 0x80 up, each as a percent sign and
// two uppercase hex digits. The two bytes of the UTF-8 letter in caf\xc3\xa9 become %C3%A9 one by
// one, and bytes that are not valid UTF-8 are treated alike.
TEST(HttpSendTest, EncodeRequestAddressEncodesOnlyBytesThatCannotStandInARequest) {
  struct Case {
    std::string address;
    std::string expected;
  };
  // Since a percent sign is left alone, an address that is already encoded comes out unchanged,
  // and encoding twice does no harm.
  const Case cases[] = {
      {"", ""},
      {"https://h/my photo.png", "https://h/my%20photo.png"},
      {"https://h/a\tb\rc\nd.jpg", "https://h/a%09b%0Dc%0Ad.jpg"},
      {std::string("a\0b", 3), "a%00b"},
      {"x\x1f\x7fy", "x%1F%7Fy"},
      {"https://h/caf\xc3\xa9.jpg", "https://h/caf%C3%A9.jpg"},
      {"\xff\x80", "%FF%80"},
      // Printable bytes stay, even those a browser would encode, and an
      // existing escape is not encoded again.
      {"https://h/a\"b\\c{}|^`<>[]'~.jpg?q=1&r=%41#frag", "https://h/a\"b\\c{}|^`<>[]'~.jpg?q=1&r=%41#frag"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeRequestAddress(c.address), c.expected) << c.address;
}

// Follows an address from the client to the request line as the server received it, so it also
// covers what libcurl does to the address after it has been encoded.
TEST(HttpSendTest, AddressIsSentEncodedAndAsGiven) {
  struct Case {
    std::string target;          // as the client is given it
    std::string expectedTarget;  // as the server receives it
    std::string servedPath;      // decoded path that the server answers
  };
  // The last case keeps its dot segments: by default libcurl would shorten /a/../b.jpg to /b.jpg
  // before sending. Its query is encoded like the path but is not part of the path served.
  const Case cases[] = {
      {"/p/my photo.png", "/p/my%20photo.png", "/p/my photo.png"},
      {"/caf\xc3\xa9.jpg", "/caf%C3%A9.jpg", "/caf\xc3\xa9.jpg"},
      {"/a/../b.jpg?x=1 2", "/a/../b.jpg?x=1%202", "/a/../b.jpg"},
  };
  TestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    server.ClearRequests();
    // The server matches the decoded path, so it is registered with the raw space and bytes, not
    // with their escapes.
    server.ServeBytes(c.servedPath, "picture");
    HttpSend client;
    ShortenTimeouts(client);
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url(c.target))) << client.LastError();
    EXPECT_EQ(client.Document, "picture");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.expectedTarget);
  }
}

// These requests have to fail before anything is sent, with a message for the caller.
TEST(HttpSendTest, RequestThatCannotBeMadeFailsWithoutTraffic) {
  TestServer server;
  server.ServeBytes("/a", "reached");
  struct Case {
    const char* name;
    std::string url;
    std::string protocol;
    std::vector<std::string> headers;
  };
  // As a C string the first address would end at the NUL and fetch /a, which exists, so a wrong
  // page would pass for the right one. The line break would turn one header into two, X-A and X-B.
  const Case cases[] = {
      {"NUL in the address", server.Url(std::string("/a\0b", 4)), "1.1", {}},
      {"unknown protocol version", server.Url("/a"), "3", {}},
      {"line break in a header", server.Url("/a"), "1.1", {"X-A: 1\r\nX-B: 2"}},
      {"not http", "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/a", "1.1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSend client;
    ShortenTimeouts(client);
    client.Protocol = c.protocol;
    client.Headers = c.headers;
    EXPECT_FALSE(client.HTTPMethod("GET", c.url));
    EXPECT_EQ(client.Document, "");
    EXPECT_FALSE(client.LastError().empty());
  }
  // Counts over the whole table, since nothing clears the server between the cases.
  EXPECT_EQ(server.RequestCount(), 0u);
}

// A client lives for one request here, so without a cache its connection ends with it. The cache
// keeps the connection beyond the client: five requests then need one connection instead of five.
TEST(HttpSendTest, ConnectionCacheLetsFreshClientsReuseOneConnection) {
  constexpr int kRequests = 5;
  TestServer server;
  server.ServeBytes("/a.jpg", "a");
  server.ServeBytes("/b.jpg", "b");
  struct Case {
    const char* name;
    bool shared;
    std::size_t expectedConnections;
  };
  const Case cases[] = {{"shared cache", true, 1}, {"no cache", false, kRequests}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts have to start afresh, or the second case would find six connections, its own five
    // and the one before.
    server.ClearRequests();
    // Declared outside the request loop because the clients are handed a bare pointer: the cache
    // has to outlive each client that uses it.
    auto cache = std::make_unique<ConnectionCache>();
    for (int i = 0; i < kRequests; ++i) {
      HttpSend client;
      ShortenTimeouts(client);
      if (c.shared) client.SetConnectionCache(cache.get());
      // Alternates the two paths, so the reuse is shown to hold across different addresses on the
      // same server.
      const std::string path = i % 2 == 0 ? "/a.jpg" : "/b.jpg";
      ASSERT_TRUE(client.HTTPMethod("GET", server.Url(path))) << client.LastError();
      // The second character of the path is also the body served there: "/a.jpg" gives "a".
      EXPECT_EQ(client.Document, path.substr(1, 1));
    }
    EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(kRequests));
    EXPECT_EQ(server.ConnectionCount(), c.expectedConnections);
  }
}

}  // namespace
}  // namespace pixharbor

namespace pixharbor {
namespace {

// Each way a request fails, from a real local server, is told as its kind.
TEST(HttpSendTest, EachFailureIsToldByItsKind) {
  TestServer server;
  TestServer untrusted(Transport::kHttpsUntrusted);
  FullBacklog backlog;
  server.ServeBytes("/ok", "fine");
  server.ServeBytes("/missing", "<html>gone</html>", "text/html", 404);
  server.Handle("/silent", [&](const httplib::Request&, httplib::Response& response) {
    server.Pause(10s);
    response.set_content("late", "text/plain");
  });
  server.ServeStall("/stall", "head", 10s, "tail");
  // At 300 ms a byte this would run for 60 s with about three bytes a second. It never pauses long
  // enough to count as stalled, so the same path can show both TooSlow and TotalTimeout.
  server.ServeTrickle("/trickle", std::string(200, 'x'), 300ms);
  server.ServeBytes("/big", std::string(100, 'b'));
  server.ServeRedirect("/loop", "/loop");
  server.ServeCutOff("/cut", "only a part", 1000);
  untrusted.ServeBytes("/ok", "fine");

  struct Case {
    const char* label;
    std::string url;
    HttpFailure expected;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*shape)(HttpSend&);
  };
  auto plain = [](HttpSend&) {};
  // Unanswered and Stalled come from the same 1 s limit and differ in what arrived before it:
  // nothing from /silent, but the start of a body from /stall.
  const Case cases[] = {
      {"a whole answer", server.Url("/ok"), HttpFailure::None, plain},
      {"an error status is still an answer", server.Url("/missing"), HttpFailure::None, plain},
      {"an unknown protocol version", server.Url("/ok"), HttpFailure::Unsendable,
       [](HttpSend& c) { c.Protocol = "9"; }},
      {"nobody listens", "https://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/a.jpg", HttpFailure::Refused,
       plain},
      {"the connection never completes", "https://127.0.0.1:" + std::to_string(backlog.Port()) + "/a.jpg",
       HttpFailure::ConnectTimeout, [](HttpSend& c) { c.ConnectTimeoutSeconds = 1; }},
      {"connected but never answered", server.Url("/silent"), HttpFailure::Unanswered,
       [](HttpSend& c) { c.StallTimeoutSeconds = 1; }},
      {"the answer stops", server.Url("/stall"), HttpFailure::Stalled, [](HttpSend& c) { c.StallTimeoutSeconds = 1; }},
      {"too slow", server.Url("/trickle"), HttpFailure::TooSlow,
       [](HttpSend& c) {
         // Asks for 1000 bytes in a second, of which the trickle brings about three.
         c.LowSpeedSeconds = 1;
         c.LowSpeedBytes = 1000;
       }},
      {"too long in all", server.Url("/trickle"), HttpFailure::TotalTimeout,
       [](HttpSend& c) { c.TotalTimeoutSeconds = 1; }},
      {"an untrusted certificate", untrusted.Url("/ok"), HttpFailure::Untrusted, plain},
      {"too big", server.Url("/big"), HttpFailure::TooBig, [](HttpSend& c) { c.MaxBodyBytes = 10; }},
      {"redirected in a loop", server.Url("/loop"), HttpFailure::TooManyRedirects,
       [](HttpSend& c) { c.MaxRedirects = 2; }},
      {"cut off", server.Url("/cut"), HttpFailure::ConnectionLost, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpSend client;
    ShortenTimeouts(client);
    // Runs after the shared timeouts are set so that the limit of the case wins.
    c.shape(client);
    const bool ok = client.HTTPMethod("GET", c.url);
    EXPECT_EQ(ok, c.expected == HttpFailure::None) << client.LastError();
    EXPECT_EQ(client.LastFailure(), c.expected) << client.LastError();
    // The unknown protocol version is turned down without an error from libcurl, so the code stays
    // 0. A caller therefore cannot take code 0 for success and has to ask for the kind.
    if (c.expected == HttpFailure::None || c.expected == HttpFailure::Unsendable) {
      EXPECT_EQ(client.LastCurlCode(), 0);
    } else {
      EXPECT_NE(client.LastCurlCode(), 0);
    }
  }
}

// Sorts by the code alone, without a transfer. Code 28 is libcurl's one code for a timeout,
// whatever was being waited for, and counts as ConnectTimeout here; the finer kinds in the test
// above need more than the code. Codes 18 and 56 share one kind.
TEST(HttpSendTest, LibcurlCodesAreSortedIntoKinds) {
  const std::pair<int, HttpFailure> cases[] = {
      {0, HttpFailure::None},
      {3, HttpFailure::Unsendable},       // CURLE_URL_MALFORMAT
      {6, HttpFailure::NameNotFound},     // CURLE_COULDNT_RESOLVE_HOST
      {7, HttpFailure::Refused},          // CURLE_COULDNT_CONNECT
      {28, HttpFailure::ConnectTimeout},  // CURLE_OPERATION_TIMEDOUT
      {35, HttpFailure::Tls},             // CURLE_SSL_CONNECT_ERROR
      {60, HttpFailure::Untrusted},       // CURLE_PEER_FAILED_VERIFICATION
      {63, HttpFailure::TooBig},          // CURLE_FILESIZE_EXCEEDED
      {47, HttpFailure::TooManyRedirects},
      {52, HttpFailure::ClosedUnanswered},  // CURLE_GOT_NOTHING
      {56, HttpFailure::ConnectionLost},    // CURLE_RECV_ERROR
      {18, HttpFailure::ConnectionLost},    // CURLE_PARTIAL_FILE
      {67, HttpFailure::UserInformation},   // CURLE_LOGIN_DENIED: user information refused
      {5, HttpFailure::ProxyNotFound},      // CURLE_COULDNT_RESOLVE_PROXY
      {97, HttpFailure::ProxyRefused},      // CURLE_PROXY: a SOCKS proxy's failure
  };
  // The code is added to the message because the loop has no trace of its own to tell which row
  // failed.
  for (const auto& [code, kind] : cases) EXPECT_EQ(FailureOfCurlCode(code), kind) << "code " << code;
}

// Behind a proxy the same code can mean something else: 7 is Refused for a direct connection but
// ProxyUnreachable here, as the port that did not answer was the proxy's. The status of CONNECT
// decides whom to blame.
TEST(HttpSendTest, ThroughAProxyTheConnectionIsTheProxys) {
  struct Case {
    int code;
    long connectStatus;  // the proxy's answer to CONNECT, 0: none
    HttpFailure kind;
  };
  // A refusing status outweighs the code: 28 with 504 is ProxyRefused, while 28 with no answer
  // stays ConnectTimeout. Likewise 56 is ProxyRefused after 403 or 502 but ConnectionLost after
  // 200.
  const Case cases[] = {
      {0, 200, HttpFailure::None},
      {7, 0, HttpFailure::ProxyUnreachable},  // CURLE_COULDNT_CONNECT: the proxy's port
      {5, 0, HttpFailure::ProxyNotFound},     // CURLE_COULDNT_RESOLVE_PROXY
      {56, 403, HttpFailure::ProxyRefused},   // CURLE_RECV_ERROR after a refused CONNECT
      {56, 502, HttpFailure::ProxyRefused},
      {28, 504, HttpFailure::ProxyRefused},
      {97, 0, HttpFailure::ProxyRefused},  // CURLE_PROXY
      // Once the tunnel is open, what fails is the host's.
      {56, 200, HttpFailure::ConnectionLost},
      {60, 200, HttpFailure::Untrusted},
      {28, 0, HttpFailure::ConnectTimeout},
      {6, 0, HttpFailure::NameNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureThroughProxy(c.code, c.connectStatus), c.kind) << "code " << c.code << ", " << c.connectStatus;
}

}  // namespace
}  // namespace pixharbor
