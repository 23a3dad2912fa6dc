// Fetching the result page of a search.
#pragma once

#include <string>
#include <vector>

namespace pixharbor {

class HttpSend;
class WaitContext;

// Sets up `client` for the search service (HTTP/1.1, a browser User-Agent
// and "Accept: text/html", the content codings gzip, deflate, br and zstd,
// and the search host's peer rule).
void SetUpSearchClient(HttpSend& client);

// Sends GET for the address with `client`: the body is the client's
// Document, empty when no response came.  The request serves `context`
// (the window's; nullptr: none) while it waits.
void SendResultRequest(HttpSend& client, const std::string& address, WaitContext* context = nullptr);

// Sends GET for the address with `client` and returns the body's lines
// (SplitPageLines); no line when no response came or the body was empty.
// `context` as for SendResultRequest.
std::vector<std::string> FetchResultPage(HttpSend& client, const std::string& address, WaitContext* context = nullptr);

}  // namespace pixharbor
