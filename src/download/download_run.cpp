// The batch run: the single download of each address, its request and its
// picture test taken from what went ahead.
#include "download/download_run.h"

#include <optional>
#include <utility>

#include "platform/files/open_folder.h"
#include "platform/waits/wait_context.h"

namespace pixharbor {

DownloadRun::DownloadRun(std::vector<std::string> addresses, std::shared_ptr<OpenFolder> folder, std::string folderText,
                         WaitContext& context, FetchAheadBounds bounds)
    : folder_(folder),
      folderText_(std::move(folderText)),
      context_(context),
      ahead_(std::move(addresses), std::move(folder), &context, bounds) {}

DownloadRun::~DownloadRun() { ahead_.Abandon(); }

WaitContext* DownloadRun::Context() {
  WaitContext* wrapped = ahead_.Context();
  return wrapped != nullptr ? wrapped : &context_;
}

bool DownloadRun::CheckImage(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview) {
  // The body may have been tested while it waited for its turn, or from
  // the moment it was taken, during the pause before this call.
  const bool testedAhead = ahead_.TakenTestedAhead();
  if (const std::optional<bool> verdict = ahead_.VerdictAhead(path, nameForDecoder, preview)) {
    if (testedAhead) ++verdictsTakenAhead_;
    return *verdict;
  }
  if (!worker_) worker_ = std::make_unique<PictureWorker>(PictureWorkerExecutable(), PictureWorkerLimits{}, Context());
  return worker_->Test(path, nameForDecoder, preview);
}

DownloadResult DownloadRun::Download(std::size_t index, std::unique_ptr<HttpSend>& client, const PictureShown& shown,
                                     std::chrono::milliseconds pause) {
  const PictureCheck checkImage = [this, &shown](const std::string& path, const std::string& nameForDecoder) {
    // Image1 holds the picture scaled down to at most a megapixel: nobody
    // sees it, and a picture at full size may take a gigabyte.
    PixbufPtr picture;
    if (!CheckImage(path, nameForDecoder, &picture)) return false;
    // A failed load leaves the previous picture shown.
    if (shown) shown(std::move(picture));
    return true;
  };
  const std::string address = Address(index);
  // The request went out ahead of this call; the body is taken as it has
  // come.  The run keeps to the folder it opened, even when that failed.
  if (std::unique_ptr<PictureFetch> fetched = ahead_.Take(index))
    return SavePicture(folder_, folderText_, address, std::move(fetched), client, checkImage, pause,
                       [this](std::chrono::milliseconds duration) { Pause(duration); });
  return DownloadPicture(folder_, folderText_, address, client, &connections_, checkImage, pause, Context());
}

}  // namespace pixharbor
