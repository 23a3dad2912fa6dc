// The result page fetch against the local test server: the search's
// request, and the body cut into page lines.
#include "search/result_page_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "content_coding.h"
#include "platform/net/http_send.h"
#include "platform/net/peer_check.h"
#include "test_server.h"

namespace pixharbor {
namespace {

using Lines = std::vector<std::string>;
using test::TestServer;
using test::Transport;

// The first test compares the sent header with this whole string, so a change to the agent the
// search sends must be made here too.
constexpr char kBrowserAgent[] =
    "Mozilla/5.0 (X11; Linux i686) AppleWebKit/537.17 (KHTML, like Gecko) Chrome/24.0.1312.27 Safari/537.17";

TEST(ResultPageFetchTest, SearchRequestIsHttp11WithBrowserAgentAndAcceptHtml) {
  TestServer server;
  server.ServeBytes("/search", "<html></html>", "text/html");
  HttpSend client;
  SetUpSearchClient(client);
  const std::string address = server.Url("/search?q=red+car&tbm=isch");
  EXPECT_EQ(FetchResultPage(client, address), Lines{"<html></html>"});

  const auto requests = server.Requests();
  // ASSERT rather than EXPECT: the lines below index requests[0], which must not be read from an
  // empty list. A count of one also shows that a single fetch sends a single request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(requests[0].target, "/search?q=red+car&tbm=isch");
  // The count is checked beside the value because a header sent twice could still show the right
  // value on a lookup by name.
  EXPECT_EQ(requests[0].HeaderCount("User-Agent"), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent"), kBrowserAgent);
  EXPECT_EQ(requests[0].HeaderCount("Accept"), 1u);
  EXPECT_EQ(requests[0].Header("Accept"), "text/html");
  // These names match the codings from AllCodings(), which the next test serves one by one; a
  // coding offered here has to be decoded there.
  EXPECT_EQ(requests[0].Header("Accept-Encoding"), "gzip, deflate, br, zstd");
}

TEST(ResultPageFetchTest, APageInAnyContentCodingIsListedAsThePlainPage) {
  std::string page;
  Lines lines;
  // Page and expected list grow together. Each line ends in CR LF, the last one too, so 2000
  // pieces must give exactly 2000 lines with no empty one at the end.
  for (int i = 0; i < 2000; ++i) {
    lines.push_back("<img src=\"https://h/p" + std::to_string(i) + ".jpg\">");
    page += lines.back() + "\r\n";
  }
  TestServer server;
  for (test::Coding coding : test::AllCodings()) {
    SCOPED_TRACE(test::CodingName(coding));
    const std::string packed = test::Encode(coding, page);
    // Shows that the served bytes really are packed; otherwise a body passed through unchanged
    // could satisfy the comparison without any decoding.
    ASSERT_LT(packed.size(), page.size() / 4);
    // Under a type that the test server does not compress again on its own.
    server.ServeBytes("/search", packed, "application/octet-stream", 200,
                      {{"Content-Encoding", test::CodingName(coding)}});
    HttpSend client;
    SetUpSearchClient(client);
    EXPECT_EQ(FetchResultPage(client, server.Url("/search?q=x")), lines);
  }
}

TEST(ResultPageFetchTest, APageOverTheBoundOnceDecodedGivesNoLines) {
  // The head is 6 bytes and (64u << 20) - 5 is 67,108,859, which makes 67,108,865 against a bound
  // of 67,108,864.
  TestServer server;
  // A few KiB on the wire, one byte over the 64 MiB bound once decoded.
  server.ServeBytes("/search", test::ZstdOfHeadAndZeros("<html>", (64u << 20) - 5), "application/octet-stream", 200,
                    {{"Content-Encoding", "zstd"}});
  HttpSend client;
  SetUpSearchClient(client);
  EXPECT_EQ(FetchResultPage(client, server.Url("/search?q=x")), Lines{});
  // An empty list is also what a failed connection gives, so the error text is what ties this
  // result to the size bound.
  EXPECT_NE(client.LastError().find("body larger than"), std::string::npos) << client.LastError();
}

TEST(ResultPageFetchTest, ARedirectOfTheSearchFromHttpsToHttpGivesNoLines) {
  TestServer plain(Transport::kHttp);
  plain.ServeBytes("/search", "a page over plain http", "text/html");
  TestServer server;
  server.ServeRedirect("/search", plain.Url("/search?q=x"));
  HttpSend client;
  SetUpSearchClient(client);
  EXPECT_EQ(FetchResultPage(client, server.Url("/search?q=x")), Lines{});
  // No request at all may reach the plain server: the redirect has to be refused before it is
  // followed, not its page dropped afterwards.
  EXPECT_EQ(plain.RequestCount(), 0u);
  // The EXPECT checks above do not leave the test when they fail, so this call is still reached.
  SetSearchHostPlace(SearchHostPlace::Unknown);
}

TEST(ResultPageFetchTest, BodyIsCutIntoLinesAtEveryBreak) {
  struct Case {
    const char* name;
    std::string body;
    Lines lines;
  };
  // A break ends a line instead of separating two, so text after the last break counts only if
  // there is some. In "\r\n\n\r" the breaks are CR LF, LF and CR, which gives three empty lines.
  // The bytes row passes its length of 7 because the text holds a zero byte, where a plain literal
  // would end.
  const Case cases[] = {
      {"CR LF is one break", "a\r\nb", {"a", "b"}},
      {"LF then CR is two", "a\n\rb", {"a", "", "b"}},
      {"lone CR and lone LF", "a\rb\nc", {"a", "b", "c"}},
      {"final CR LF gives no empty line", "a\r\n", {"a"}},
      {"breaks only", "\r\n\n\r", {"", "", ""}},
      {"empty body", "", {}},
      {"bytes kept as they are", std::string("\xff\x00<b>\xc3\xa9", 7), {std::string("\xff\x00<b>\xc3\xa9", 7)}},
  };
  TestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ServeBytes("/search", c.body, "text/html");
    HttpSend client;
    SetUpSearchClient(client);
    EXPECT_EQ(FetchResultPage(client, server.Url("/search?q=x")), c.lines);
  }
}

// The status does not matter to the listing: the 404 body is cut like any other, and a redirect
// within the same server is followed to its final page.
TEST(ResultPageFetchTest, WhateverAnswerCameIsThePage) {
  TestServer server;
  server.ServeBytes("/missing", "not\nfound", "text/html", 404);
  server.ServeBytes("/page", "final\npage", "text/html");
  server.ServeRedirect("/search", "/page");
  struct Case {
    const char* path;
    Lines lines;
  };
  const Case cases[] = {{"/missing", {"not", "found"}}, {"/search?q=x", {"final", "page"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpSend client;
    SetUpSearchClient(client);
    EXPECT_EQ(FetchResultPage(client, server.Url(c.path)), c.lines);
  }
}

TEST(ResultPageFetchTest, NoAnswerGivesNoLines) {
  TestServer stalled;
  // The first part arrives and then nothing for 20 seconds, far beyond the 1 second stall time-out
  // set below. The part already received must not be listed as a line.
  stalled.ServeStall("/search", "<html>the first part", std::chrono::seconds(20), " and the rest</html>");
  TestServer untrusted(Transport::kHttpsUntrusted);
  untrusted.ServeBytes("/search", "a page that must not be read");
  int closedPort = 0;
  {
    // The probe lives only in this block. Its end gives the port up, so the third address names a
    // port where that server no longer listens.
    TestServer probe(Transport::kHttp);
    closedPort = probe.Port();
  }
  const std::string addresses[] = {stalled.Url("/search?q=x"), untrusted.Url("/search?q=x"),
                                   "https://127.0.0.1:" + std::to_string(closedPort) + "/search?q=x"};
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    HttpSend client;
    SetUpSearchClient(client);
    // Set after SetUpSearchClient so that nothing it sets can replace these short limits.
    client.ConnectTimeoutSeconds = 5;
    client.StallTimeoutSeconds = 1;
    EXPECT_EQ(FetchResultPage(client, address), Lines{});
  }
}

}  // namespace
}  // namespace pixharbor
