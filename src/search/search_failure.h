// Why a search shows no picture addresses, as a failure reason
// (failures/failure_reason.h) that the window words beside the page.
#pragma once

#include <optional>

#include "failures/failure_reason.h"

namespace pixharbor {

class HttpSend;

// Why a search fetched no page the scan can use: the fetch failed, the
// service answered with a status of 400 or more, or with an empty body.
// None when a page came.  `client` is the search's client after its GET.
std::optional<FailureReason> SearchFailureReason(const HttpSend& client);

// A page came, but it holds no picture address at all.
FailureReason NoAddressesReason();

}  // namespace pixharbor
