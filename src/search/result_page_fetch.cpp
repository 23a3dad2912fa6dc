// The search's use of the HTTP client: its settings and the one GET.
#include "search/result_page_fetch.h"

#include "platform/net/http_send.h"
#include "search/page_lines.h"

namespace pixharbor {

void SetUpSearchClient(HttpSend& client) {
  client.Protocol = "1.1";
  client.UserAgent =
      "Mozilla/5.0 (X11; Linux i686) AppleWebKit/537.17 (KHTML, like Gecko) Chrome/24.0.1312.27 Safari/537.17";
  client.Headers.push_back("Accept: text/html");
  // Result pages are large text that packs well; the decoded page is held
  // to the client's body bound all the same.
  client.ContentCodings = "gzip, deflate, br, zstd";
  client.Peers = PeerRule::SearchHost;
}

void SendResultRequest(HttpSend& client, const std::string& address, WaitContext* context) {
  // Whatever came back is the page, error and redirect statuses included;
  // a failed exchange leaves the body empty, and so the page without lines.
  client.SetWaitContext(context);
  (void)client.HTTPMethod("GET", address);
}

std::vector<std::string> FetchResultPage(HttpSend& client, const std::string& address, WaitContext* context) {
  SendResultRequest(client, address, context);
  return SplitPageLines(client.Document);
}

}  // namespace pixharbor
