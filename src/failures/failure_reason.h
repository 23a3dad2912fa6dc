// Why an address did not end as a saved picture, why a search found no
// page, or why a download run did not start: a reason with the facts it
// needs, and its wording in plain words for the user (tooltips and
// accessible descriptions of the window).
//
// Every reason is worded by one table (failure_words.cpp): one row for
// each kind, or each case of a kind, holding its whole sentence with
// placeholders for the facts, marked for translation.  A new reason is a
// kind here (or, for a fetch, a kind of HttpFailure in
// platform/net/http_failure.h, carried as it is), a row in the table and a
// case in its table test; the facts a new kind needs go into the fields
// below, which every other kind leaves at their defaults.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/http_failure.h"
#include "platform/pictures/content_kind.h"
#include "text/picture_format.h"

namespace pixharbor {

class HttpSend;

enum class FailureKind {
  // The fetch.
  Fetch,  // the request failed; `fetch` says how
  // The answer.
  HttpStatus,   // `status` 400 or more, and the body was no picture
  NotPicture,   // the body is `content`; `extension` chose the decoder
  EmptyPage,    // a search answer without a body
  NoAddresses,  // a search page that holds no picture address at all
  // The save.
  CannotSave,  // into `folder`, for the reason `error` (an errno; 0 unknown)
  // A download run that does not start, said beside the folder field.
  // `folder` is spelt as the run took it (ending in "/").
  NoFolder,          // the field is empty
  OwnFolder,         // `folder` is the program's own
  CannotMakeFolder,  // `folder` could not be made, for `error`
  CannotOpenFolder,  // `folder` could not be opened, for `error` (keep
                     // this kind the last)
};

// How many kinds there are, for the tests that walk them all.
inline constexpr int kFailureKinds = static_cast<int>(FailureKind::CannotOpenFolder) + 1;

struct FailureReason {
  FailureKind kind = FailureKind::Fetch;
  HttpFailure fetch = HttpFailure::Other;
  long seconds = 0;
  std::uint64_t bytes = 0;
  long status = 0;
  // libcurl's result code of a fetch, only to be shown where the net has no
  // kind for it (None, BodyRefused, Other); never looked into here.
  int libcurlCode = 0;
  ContentKind content = ContentKind::Unknown;
  // Of a Picture content: the format whose signature it has.
  PictureFormat format = PictureFormat::None;
  std::string extension;  // without its dot, as the decoder saw it
  int error = 0;
  std::string folder;  // without a final "/" (unless it is "/"), but as
                       // the run took it for a run that does not start
  std::string proxy;   // as HttpSend::LastProxy words it

  bool operator==(const FailureReason&) const = default;
};

// The reason in plain words, in the user's language, such as "the server
// answered 404" or "could not save: the folder /x/y does not exist".
std::string ReasonText(const FailureReason& reason);

// One row of the wording: the sentence of `kind` in the case `detail`
// (the HttpFailure of a fetch, the errno of a save or a folder, the case
// of a body that is no picture; kAnyDetail: every other) and `variant`
// (1: told through the proxy, or with the proxy's status; 0: without).
struct FailureRow {
  FailureKind kind;
  int detail;
  int variant;
  const char* sentence;  // untranslated, placeholders in braces
};
inline constexpr int kAnyDetail = -1;
// The cases of a body that is no picture.
inline constexpr int kNoJpegOrPng = 0;     // another kind of content
inline constexpr int kDamaged = 1;         // JPEG or PNG, but it does not decode
inline constexpr int kUnderOtherName = 2;  // JPEG or PNG, but its name chose
                                           // another decoder
// Every row, for the tests that walk them.
std::span<const FailureRow> FailureRows();

// What the net said of a failed request: its kind, libcurl's code, and
// the proxy it went through (empty: none) with the proxy's answer to its
// CONNECT request (0: none came).
struct FetchFailure {
  HttpFailure kind = HttpFailure::Other;
  int libcurlCode = 0;
  std::string proxy;
  long proxyAnswer = 0;
};

// Why a request failed as `failure` says, with the bounds of `bounds` (a
// client whose bound fields are read, and nothing else) that applied.
FailureReason FetchFailureReason(const FetchFailure& failure, const HttpSend& bounds);
// Why `client`'s last request failed (its LastFailure() is not None).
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

}  // namespace pixharbor
