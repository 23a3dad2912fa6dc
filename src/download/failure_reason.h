// Why an address did not end as a saved picture, or why a search found no
// page: a reason with the facts it needs, and its wording in plain words
// for the user (tooltips and accessible descriptions of the window).
//
// The reason type grows by adding a kind to FailureKind, a row to the
// wording in failure_reason.cpp and a case to its table test; the facts a
// new kind needs go into the fields below, which every other kind leaves
// at their defaults.  A new way for a fetch to fail starts as a kind of
// HttpFailure (platform/net/http_failure.h) that FetchFailureReason maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "download/content_kind.h"
#include "text/picture_format.h"

namespace pixharbor {

class HttpSend;

enum class FailureKind {
  // The fetch.
  BadAddress,        // the request could not be made from the address
  ProxyUnanswered,   // the proxy settings named no proxy within `seconds`
  HostNotFound,      // the host name could not be resolved
  Refused,           // the host could not be reached or refused
  ProxyNotFound,     // the name of `proxy` could not be resolved
  ProxyUnreachable,  // `proxy` could not be reached or refused the connection
  ProxyRefused,      // `proxy` did not connect to the host (`status`: its
                     // answer to CONNECT; 0 when it gave none)
  PrivateAddress,    // the program refused a private network address
  InsecureRedirect,  // the program refused a redirect from https to http
  UserInformation,   // the program refused an address holding a password
  ConnectTimeout,    // no connection within `seconds` (through `proxy`,
                     // when one is named)
  Unanswered,        // connected, but no answer within `seconds`
  Stalled,           // the answer stopped for `seconds`
  TooSlow,           // fewer than `bytes` bytes in `seconds`
  TooLong,           // not complete within `seconds`
  Tls,               // the secure connection failed (`curlCode` says how)
  TooBig,            // the body is larger than `bytes`
  TooManyRedirects,  // redirected more often than allowed
  ConnectionLost,    // broken off, or no HTTP answer (`curlCode`)
  Abandoned,         // given up on the user's request
  FetchFailed,       // anything else (`curlCode`)
  // The answer.
  HttpStatus,  // `status` 400 or more, and the body was no picture
  NotPicture,  // the body is `content`; `extension` chose the decoder
  EmptyPage,   // a search answer without a body
  NoAddresses,  // a search page that holds no picture address at all
  // The save.
  CannotSave,  // into `folder`, for the reason `error` (an errno; 0 unknown)
};

struct FailureReason {
  FailureKind kind = FailureKind::FetchFailed;
  long seconds = 0;
  std::uint64_t bytes = 0;
  long status = 0;
  int curlCode = 0;
  ContentKind content = ContentKind::Unknown;
  PictureFormat format = PictureFormat::None;  // of a Picture content: whose signature it has
  std::string extension;  // without its dot, as the decoder saw it
  int error = 0;
  std::string folder;  // without a final "/" (unless it is "/")
  std::string proxy;   // as HttpSend::LastProxy words it

  bool operator==(const FailureReason&) const = default;
};

// The reason in plain words, such as "the server answered 404" or "could
// not save: the folder /x/y does not exist".
std::string ReasonText(const FailureReason& reason);

// Why `client`'s last request failed (its LastFailure() is not None), with
// the bounds of the client that applied.
FailureReason FetchFailureReason(const HttpSend& client);

// Why a body that arrived in full was not kept as a picture: the status
// when it is 400 or more (the body is then the server's error page, whatever
// it holds), otherwise what the body looked like.  `head` is its first
// bytes (ReadHead), `size` its length, `nameForDecoder` the name whose
// extension chose the decoder.
FailureReason DroppedBodyReason(long status, std::string_view head, std::uint64_t size,
                                const std::string& nameForDecoder);

// Why nothing could be saved into `folder` (which may end in "/"): what is
// wrong with the folder itself if anything is (missing, not a folder, not
// writable), otherwise `error`, the errno of the failed step (0: unknown).
FailureReason SaveFailureReason(const std::string& folder, int error);

// Why a search fetched no page the scan can use: the fetch failed, the
// service answered with a status of 400 or more, or with an empty body.
// None when a page came.  `client` is the search's client after its GET.
std::optional<FailureReason> SearchFailureReason(const HttpSend& client);

}  // namespace pixharbor
