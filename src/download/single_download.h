// Fetching one picture address into the output folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "failures/failure_reason.h"
#include "platform/files/file_system.h"
#include "platform/net/http_send.h"

namespace pixharbor {

class ConnectionCache;
class OpenFolder;
class WaitContext;

// Tells whether the file at `path` loads as a picture; `nameForDecoder` is
// the name whose extension chooses the decoder (the file itself may be a
// temporary file under another name).
using PictureCheck = std::function<bool(const std::string& path, const std::string& nameForDecoder)>;

// How a call pauses at one of its steps for the time given: the plain pause
// when unset; a run's own, which keeps its transfers ahead moving, when set.
using PauseStep = std::function<void(std::chrono::milliseconds)>;

struct DownloadResult {
  enum class HandBack {
    Path,       // write `path` into the caller's variable
    Empty,      // write the empty text (the fetch failed)
    Unchanged,  // leave the caller's variable as it was (the retry save failed)
  };
  HandBack handBack = HandBack::Unchanged;
  std::string path;
  // True exactly when a picture file was kept at `path`.
  bool downloadOk = false;
  // Why no picture was kept; set exactly when downloadOk is false.
  std::optional<FailureReason> failure;
};

// Fetches `address` with a fresh client (created into `client`, released
// before the call returns), names the file after the address within
// `outputFolder` (which ends in "/"), keeps it only when `checkImage`
// accepts it and it is not empty.  Never throws.  A file that existed
// before is never changed or removed: when it holds the very bytes of the
// body it is kept as the saved picture, otherwise the body takes a
// numbered name.
//
// The body is received into a temporary file (in `outputFolder`, or
// outside it where the folder's file system takes no unnamed file) and
// takes its name only after it has passed the picture test, so a body that
// is not a picture, a failed write or a killed program leaves the folder as
// it was; on file systems that cannot rename without replacing (exFAT, FAT,
// SMB) a kill at the very moment a name is given can leave an empty or
// partly written file under it.  A name that the file system refuses (":"
// on exFAT, say) is replaced by its portable form, numbered as usual, and
// that is the path handed back.
// The call pauses `pause` at each of the steps where the program has always
// paused (twice for a kept picture, three times otherwise); tests may pass
// zero.  The request serves `context` (nullptr: none) while it waits.
DownloadResult DownloadPicture(const std::string& outputFolder, const std::string& address,
                               std::unique_ptr<HttpSend>& client, ConnectionCache* cache,
                               const PictureCheck& checkImage,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(10),
                               WaitContext* context = nullptr);
// The same in the folder the run opened (OpenFolder::Open): every entry
// test, name choice and save is made relative to it, and the paths handed
// back are spelt from its Prefix().  A null folder (it could not be
// opened) takes no file: the call ends as a failed save.  `folderText` is
// the folder as the user gave it, for the reason of a failed save.
DownloadResult DownloadPicture(const std::shared_ptr<OpenFolder>& outputFolder, const std::string& folderText,
                               const std::string& address, std::unique_ptr<HttpSend>& client, ConnectionCache* cache,
                               const PictureCheck& checkImage,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(10),
                               WaitContext* context = nullptr);

// DownloadPicture in two halves, for a run that fetches ahead
// (fetch_ahead.h, download_run.h): the request, and everything after it.
//
// One picture request under way or ended: its client and the temporary
// file its body is received into.
struct PictureFetch {
  std::unique_ptr<HttpSend> client;
  // Null when no temporary file could be made; the body is then still
  // received and dropped, since only a complete answer tells a failed save
  // from a failed fetch.
  std::unique_ptr<TemporaryFile> body;
  int createError = 0;  // why there is no body file (an errno)
  std::uint64_t received = 0;
  // The body's first bytes (up to kContentSniffBytes), kept apart from the
  // file: a body that could not be stored still tells what it was.
  std::string head;
  bool writeFailed = false;
  int writeError = 0;  // why the body file could not take a piece
  // Set once the request has ended: a whole answer arrived.
  bool fetched = false;
  // An error was raised on the way: the download ends as a failed save.
  bool raised = false;
  // Asked with the size of each piece of the body before it is written:
  // false refuses the piece, which ends the request as failed.  Unset,
  // every piece is taken.
  std::function<bool(std::size_t bytes)> admit;
};

// True when the body of `fetch` could not be kept because its disk is full
// (or its quota used up): its temporary file could not take a piece, or
// could not be made at all.
bool DiskRanOut(const PictureFetch& fetch);

// Makes the client for one picture address (shared connections from
// `cache`, which may be null) and the temporary file for its body, for
// `outputFolder` (null: a folder that could not be opened, which takes no
// file); the client's body sink writes into that file.  The
// request itself is the caller's to send.  The object must stay where it is
// while the request runs, since the sink points at it.  Throws what
// allocation throws.
std::unique_ptr<PictureFetch> PreparePictureFetch(const std::shared_ptr<OpenFolder>& outputFolder,
                                                  ConnectionCache* cache);

// The rest of DownloadPicture for a request that has ended into `fetch`:
// naming, the picture test with its pauses, the save.  The fetch's client
// moves into `client` for the call and is released before it returns, as is
// the temporary file.  A null `fetch` ends as a failed save.  Never throws.
// `outputFolder` and `folderText` as for DownloadPicture.  Each pause is
// taken by `pauseStep` when it is set.
DownloadResult SavePicture(const std::shared_ptr<OpenFolder>& outputFolder, const std::string& folderText,
                           const std::string& address, std::unique_ptr<PictureFetch> fetch,
                           std::unique_ptr<HttpSend>& client, const PictureCheck& checkImage,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(10),
                           const PauseStep& pauseStep = {});

// Bodies larger than this are abandoned as a failed fetch.
inline constexpr std::uint64_t kMaxPictureBodyBytes = 512ull << 20;

}  // namespace pixharbor
