// One wait of a libcurl multi handle that serves a wait context
// (wait_context.h): the single request and the run's pool of requests wait
// the same way, so the window is drawn and its input handled alike in both.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <vector>

namespace pixharbor {

class WaitContext;

// Waits until libcurl has work for `multi`, the wait context's wake
// descriptor is readable or its longest wait has passed, then gives the
// context its turn.  Without a context the wait is as long as libcurl
// lets it be: it cuts every wait short at its own next deadline, and the
// progress callback that notices a silent server needs one perform call
// about every second.  `*abandoned` tells whether the context gave the
// transfers up in its turn.  libcurl's result of the wait.
// `alsoReadable`: further descriptors whose readiness ends the wait (the
// answers that requests of the pool wait for before they go out).  A wait
// is also no longer than `maxWaitMilliseconds` when that is 0 or more.
CURLMcode PollObserved(CURLM* multi, WaitContext* observer, bool* abandoned, const std::vector<int>& alsoReadable = {},
                       int maxWaitMilliseconds = -1);

// The same wait for a request that has nothing on the network yet (it
// waits for an answer worked out on another thread): until `descriptor` is
// readable, the context's wake descriptor is, the context's longest wait
// (without one, a second) or `deadline` has passed; then the context's
// turn.  True when the context gave the request up in it.
bool WaitObserved(int descriptor, std::chrono::steady_clock::time_point deadline, WaitContext* observer);

}  // namespace pixharbor
