// The local test server's own promises that the other tests build on:
// fixed ports, refusal of a port in use, unknown paths and the request log.
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/net/http_send.h"

namespace pixharbor::test {
namespace {

using namespace std::chrono_literals;

// The probe serves only to learn a free port number. Its block ends before the second server is
// built, because the port has to be released before it can be asked for by number.
TEST(TestServerTest, ListensOnAFixedPortAndRefusesOneInUse) {
  int port = 0;
  {
    TestServer probe(Transport::kHttp);
    port = probe.Port();
  }
  TestServer server(Transport::kHttps, port);
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(server.Url("/x"), "https://127.0.0.1:" + std::to_string(port) + "/x");
  server.ServeBytes("/x", "fixed");
  HttpSend client;
  ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/x"))) << client.LastError();
  EXPECT_EQ(client.Document, "fixed");
  // `server` lives until the end of the test and still holds the port, so the constructor must
  // throw rather than settle for another one.
  EXPECT_THROW(TestServer(Transport::kHttps, port), std::runtime_error);
}

TEST(TestServerTest, UnknownPathIsNotFoundAndEveryRequestIsRecorded) {
  TestServer server(Transport::kHttp);
  server.ServeBytes("/known", "here");
  struct Case {
    std::string target;
    long status;
  };
  // The first target shows that the query plays no part in finding the handler, the last that a
  // handler does not answer for paths below its own.
  const Case cases[] = {{"/known?any=query", 200}, {"/unknown", 404}, {"/known/deeper", 404}};
  for (const Case& c : cases) {
    HttpSend client;
    ASSERT_TRUE(client.HTTPMethod("GET", server.Url(c.target))) << client.LastError();
    EXPECT_EQ(client.ResultCode, c.status) << c.target;
  }
  EXPECT_TRUE(server.WaitForRequests(3, 1s));
  EXPECT_FALSE(server.WaitForRequests(4, 10ms));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/known?any=query");
  EXPECT_EQ(requests[0].path, "/known");
  EXPECT_EQ(requests[2].path, "/known/deeper");
  server.ClearRequests();
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(TestServerTest, ATrickleSendsTheWholeBodyAByteAtATime) {
  TestServer server(Transport::kHttp);
  server.ServeTrickle("/t", "four", 100ms, "text/plain");
  HttpSend client;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  client.SetBodySink([&arrivals](std::string_view chunk) {
    // One time is stored per byte, so bytes that arrive in a single chunk share a time, and their
    // gap of 0 ms fails the check below.
    arrivals.insert(arrivals.end(), chunk.size(), std::chrono::steady_clock::now());
    return true;
  });
  ASSERT_TRUE(client.HTTPMethod("GET", server.Url("/t"))) << client.LastError();
  ASSERT_EQ(arrivals.size(), 4u);
  // The 10 ms of slack allow for a byte that is noticed late while the next one is on time.
  for (std::size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 90ms) << "byte " << i;
}

}  // namespace
}  // namespace pixharbor::test
