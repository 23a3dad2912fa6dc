// One batch download run: the addresses of the list as they stood at its
// start, the output folder it opened, the connections its requests share,
// the requests sent ahead of their turn (fetch_ahead.h) and the picture
// tests, those ahead in a pool of workers and those at an address's turn
// in a worker of its own.  Everything lives for the run and goes with it:
// the transfers under way and the tests are given up, their workers
// killed.
//
// The run is given the wait context its waits serve (the window's) when it
// is made; every wait of the run (a transfer, a picture test, the
// desktop's proxy) serves it explicitly, wrapped so that each wake-up also
// moves the transfers sent ahead on, and ends at once once the context
// says to stop the run or to leave the program.
//
// The caller takes the addresses by their place in the list, in order:
// Download(index) is the single download of that address (single_download.h)
// with its request taken as it has come, its picture test's verdict taken
// from the test ahead where one ran, and naming, the save and the pauses
// at its turn.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/fetch_ahead.h"
#include "download/single_download.h"
#include "platform/net/connection_cache.h"
#include "platform/pictures/picture_pixbuf.h"
#include "platform/worker/picture_worker.h"

namespace pixharbor {

class OpenFolder;
class WaitContext;

class DownloadRun {
 public:
  // Receives the scaled copy of each file the run's picture test accepts,
  // as it accepts it (the window's hidden picture holder).
  using PictureShown = std::function<void(PixbufPtr picture)>;

  // A run of `addresses` (trimmed) into `folder`, opened by the caller
  // (null: a folder that could not be opened, which takes no file);
  // `folderText` is the folder as the user gave it, for the reasons of
  // failed saves.  `context` must outlive the run.  Nothing is sent before
  // the first Download.
  DownloadRun(std::vector<std::string> addresses, std::shared_ptr<OpenFolder> folder, std::string folderText,
              WaitContext& context, FetchAheadBounds bounds = {});
  // Gives up everything under way.
  ~DownloadRun();
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  std::size_t Count() const { return ahead_.Count(); }
  const std::string& Address(std::size_t index) const { return ahead_.Address(index); }
  // The place of the list the run is at: the next address to download.
  std::size_t Next() const { return ahead_.Next(); }
  const std::shared_ptr<OpenFolder>& Folder() const { return folder_; }

  // The single download of the address at `index` < Count(), with `client`
  // holding its client for the call (released before it returns) and
  // `shown` receiving the picture it keeps.  The next address's request is
  // taken as it came ahead; another's is sent now, alone.  Once the wait
  // context says the wait is abandoned, the address ends as a failed fetch
  // and so does every later one, at once.
  DownloadResult Download(std::size_t index, std::unique_ptr<HttpSend>& client, const PictureShown& shown,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(10));

  // The picture test of the run at an address's turn: the verdict of the
  // pool's test of the body taken last (run ahead of its turn, or begun as
  // it was taken) when it ran under the same decoder, else a test in the
  // run's worker.  For a picture `*preview` receives its scaled copy.
  bool CheckImage(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview);

  // One of the run's pauses between two addresses and at the steps of each:
  // the window has no turn, the transfers ahead move on (FetchAhead::Pause).
  void Pause(std::chrono::milliseconds duration) { ahead_.Pause(duration); }

  // Gives up every transfer, body and test ahead; nothing is sent any more.
  void Abandon() { ahead_.Abandon(); }

  // Verdicts taken from a test run ahead of the address's turn.
  std::size_t VerdictsTakenAhead() const { return verdictsTakenAhead_; }

 private:
  // What the run's own waits serve: the given context, wrapped so that the
  // transfers ahead move on meanwhile.
  WaitContext* Context();

  std::shared_ptr<OpenFolder> folder_;
  std::string folderText_;
  WaitContext& context_;
  // Shared by the requests the run sends alone.
  ConnectionCache connections_;
  // Runs the tests at an address's turn; started at the first.
  std::unique_ptr<PictureWorker> worker_;
  std::size_t verdictsTakenAhead_ = 0;
  // Declared last: it goes first, with its transfers and tests, before the
  // worker and the connections.
  FetchAhead ahead_;
};

}  // namespace pixharbor
