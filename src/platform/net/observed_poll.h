// One wait of a libcurl multi handle on a thread whose transfers are
// observed (transfer_observer.h): the single request and the run's pool of
// requests wait the same way, so the window is drawn and its input held
// alike in both.
#pragma once

#include <curl/curl.h>

namespace pixharbor {

class TransferObserver;

// Waits until libcurl has work for `multi`, the observer's wake descriptor
// is readable or the observer's longest wait has passed, then gives the
// observer its turn.  Without an observer the wait is as long as libcurl
// lets it be: it cuts every wait short at its own next deadline, and the
// progress callback that notices a silent server needs one perform call
// about every second.  `*abandoned` tells whether the observer gave the
// transfers up in its turn.  A wait is also no longer than
// `maxWaitMilliseconds` when that is 0 or more.  libcurl's result of the
// wait.
CURLMcode PollObserved(CURLM* multi, TransferObserver* observer, bool* abandoned, int maxWaitMilliseconds = -1);

}  // namespace pixharbor
