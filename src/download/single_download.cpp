// One picture address into the output folder: fetch into a temporary file,
// choose the name, test the picture, move it into place.
#include "download/single_download.h"

#include <cerrno>
#include <optional>

#include "download/file_name.h"
#include "download/first_file_available.h"
#include "platform/files/file_system.h"
#include "platform/files/open_folder.h"
#include "platform/files/portable_name.h"
#include "platform/net/connection_cache.h"
#include "platform/net/http_send.h"
#include "platform/waits/pause.h"

namespace pixharbor {

namespace {

// Where a body is to go.  `name` is the last element of `path`; its
// extension chooses the picture decoder.
struct Target {
  std::string path;
  std::string name;
  // The entry at `path` already holds exactly the body's bytes.
  bool holdsBody = false;
};

// The target named `name` in `folder` when that name is free or its entry
// holds the body already; none when another file has it.
std::optional<Target> TargetAt(const OpenFolder& folder, std::string name, const TemporaryFile& body) {
  Target target;
  target.path = folder.Prefix() + name;
  target.name = std::move(name);
  if (EntryExists(folder, target.name)) {
    if (!SameContents(folder, target.name, body.Descriptor())) return std::nullopt;
    target.holdsBody = true;
  }
  return target;
}

// What a save does when its name is taken by the time the body moves.
enum class WhenTaken {
  Renumber,  // the next choice of ChooseTarget
  GiveUp,    // the save ends: the name was the only one it may take
};

// How a save names its body: the folder, the name the choice starts from
// and what follows when that name is taken.
struct Naming {
  const OpenFolder& folder;
  std::string baseName;
  WhenTaken whenTaken;
};

// The picture test a save runs, and the pause before and after it.
struct PictureTest {
  const PictureCheck& check;
  std::chrono::milliseconds pause;
  const PauseStep& pauseStep;

  void Pause() const {
    if (pauseStep) {
      pauseStep(pause);
    } else {
      pixharbor::Pause(pause);
    }
  }
};

enum class SaveOutcome {
  Kept,         // a picture is at the target path
  Dropped,      // not a picture (or empty): nothing was placed
  CannotWrite,  // the body could not be given the name
};

// The main sequence's choice of name: the name itself when it is free or
// holds the body already, otherwise a numbered name that holds the body
// already, otherwise the first free numbered name; none when all numbered
// names are taken.
std::optional<Target> ChooseTarget(const OpenFolder& folder, const std::string& name, const TemporaryFile& body) {
  if (std::optional<Target> target = TargetAt(folder, name, body)) return target;
  // A list fetched again finds the file it saved under a number before, and
  // adds no copy of it.
  if (std::string held = NumberedNameHolding(folder, name, body.Descriptor()); !held.empty())
    return Target{folder.Prefix() + held, std::move(held), true};
  std::string numbered = FirstFileAvailable(folder, name);
  if (numbered.empty()) return std::nullopt;
  std::string numberedName = numbered.substr(folder.Prefix().size());
  return Target{std::move(numbered), std::move(numberedName), false};
}

// The target with the name the file system refused made portable: the
// first choice of ChooseTarget for the portable name when renumbering,
// otherwise that name itself when it is free or holds the body.  None when
// nothing was refused that a portable name would mend.
std::optional<Target> PortableTarget(const Target& refused, Naming& naming, const TemporaryFile& body) {
  if (naming.whenTaken == WhenTaken::Renumber) {
    std::string portable = PortableFileName(naming.baseName);
    if (portable == naming.baseName) return std::nullopt;
    naming.baseName = std::move(portable);
    return ChooseTarget(naming.folder, naming.baseName, body);
  }
  std::string portable = PortableFileName(refused.name);
  if (portable == refused.name) return std::nullopt;
  return TargetAt(naming.folder, std::move(portable), body);
}

// Tests the body as a picture under the target's name and, if it is one,
// gives it that name.  A name that was taken meanwhile leads to what
// `naming` says (`target` then says where the body went).  A name that the
// file system refuses is replaced by its portable form, numbered as usual.
SaveOutcome SaveAs(TemporaryFile& body, Target& target, Naming naming, const PictureTest& test) {
  test.Pause();
  const bool picture = body.Size() > 0 && test.check(body.ReadPath(), target.name);
  if (!picture) {
    // The body never had a name, so there is nothing to delete.
    test.Pause();
    test.Pause();
    return SaveOutcome::Dropped;
  }
  test.Pause();

  // Another program may take a name between the choice and the move; the
  // move never replaces, so the newcomer is kept and the body moves on.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (target.holdsBody) return SaveOutcome::Kept;
    std::optional<Target> next;
    switch (body.CommitAs(target.path)) {
      case TemporaryFile::CommitResult::Done:
        return SaveOutcome::Kept;
      case TemporaryFile::CommitResult::Failed:
        return SaveOutcome::CannotWrite;
      case TemporaryFile::CommitResult::RefusedName:
        next = PortableTarget(target, naming, body);
        break;
      case TemporaryFile::CommitResult::TargetExists:
        if (naming.whenTaken == WhenTaken::GiveUp) return SaveOutcome::CannotWrite;
        next = ChooseTarget(naming.folder, naming.baseName, body);
        break;
    }
    if (!next || next->name.size() > kMaxFileNameBytes) return SaveOutcome::CannotWrite;
    target = std::move(*next);
  }
  return SaveOutcome::CannotWrite;
}

DownloadResult Saved(const Target& target, SaveOutcome outcome) {
  DownloadResult result;
  result.handBack = DownloadResult::HandBack::Path;
  result.path = target.path;
  result.downloadOk = outcome == SaveOutcome::Kept;
  return result;
}

// The outcome of a fetch that leaves nothing to save: the request failed,
// or its body could not be stored; none when there is a body to save.
std::optional<DownloadResult> UnsavableFetch(const std::string& folderText, const std::string& address,
                                             const PictureFetch& fetch, const HttpSend* client) {
  const long status = client != nullptr ? client->ResultCode : 0;
  // A body that could not be stored (a full disk) failed for the disk's
  // reason only if it could have been kept: an error page or anything else
  // that is plainly no picture keeps its own reason.
  auto unstored = [&](int error) {
    DownloadResult failedSave;  // hands nothing back
    // Only a body that starts as a format of the picture test can pass it.
    failedSave.failure = ContentKindOf(fetch.head, fetch.received) == ContentKind::Picture
                             ? SaveFailureReason(folderText, error)
                             : DroppedBodyReason(status, fetch.head, fetch.received, FileNameFromAddress(address));
    return failedSave;
  };
  if (fetch.writeFailed) return unstored(fetch.writeError);
  if (!fetch.fetched) {
    DownloadResult failedFetch;
    failedFetch.handBack = DownloadResult::HandBack::Empty;
    failedFetch.failure = client != nullptr ? FetchFailureReason(*client) : FailureReason{};
    return failedFetch;
  }
  if (!fetch.body) return unstored(fetch.createError);
  return std::nullopt;
}

// Everything after the request.
DownloadResult SaveFetched(const std::shared_ptr<OpenFolder>& outputFolder, const std::string& folderText,
                           const std::string& address, PictureFetch& fetch, const HttpSend* client,
                           const PictureCheck& checkImage, std::chrono::milliseconds pause,
                           const PauseStep& pauseStep) {
  if (std::optional<DownloadResult> unsavable = UnsavableFetch(folderText, address, fetch, client))
    return std::move(*unsavable);
  auto saveFailed = [&](int error) {
    DownloadResult failedSave;  // hands nothing back
    failedSave.failure = SaveFailureReason(folderText, error);
    return failedSave;
  };
  const std::unique_ptr<TemporaryFile>& body = fetch.body;
  const OpenFolder& folder = *outputFolder;  // a body has a folder
  // A body that is no picture: the server's error status, or what it was.
  auto kept = [&](const Target& target, SaveOutcome outcome) {
    DownloadResult result = Saved(target, outcome);
    if (!result.downloadOk)
      result.failure = DroppedBodyReason(client != nullptr ? client->ResultCode : 0, ReadHead(body->ReadPath()),
                                         body->Size(), target.name);
    return result;
  };

  const std::string fullName = FileNameFromAddress(address);
  const std::string extension = FileExtension(fullName);
  const std::string name = ShortenFileName(fullName, extension);

  const PictureTest test{checkImage, pause, pauseStep};
  if (std::optional<Target> target = ChooseTarget(folder, name, *body);
      target && target->name.size() <= kMaxFileNameBytes) {
    const SaveOutcome outcome = SaveAs(*body, *target, Naming{folder, name, WhenTaken::Renumber}, test);
    if (outcome != SaveOutcome::CannotWrite) return kept(*target, outcome);
  }

  // The retry save: one fixed name, taken only when it is free or already
  // holds the body.
  std::optional<Target> retry = TargetAt(folder, RetrySaveName(name, extension), *body);
  if (!retry) return saveFailed(EEXIST);
  if (retry->name.size() > kMaxFileNameBytes) return saveFailed(ENAMETOOLONG);
  const SaveOutcome outcome = SaveAs(*body, *retry, Naming{folder, name, WhenTaken::GiveUp}, test);
  if (outcome == SaveOutcome::CannotWrite) return saveFailed(0);
  return kept(*retry, outcome);
}

}  // namespace

bool DiskRanOut(const PictureFetch& fetch) {
  auto full = [](int error) { return error == ENOSPC || error == EDQUOT; };
  return fetch.writeFailed ? full(fetch.writeError) : !fetch.body && full(fetch.createError);
}

std::unique_ptr<PictureFetch> PreparePictureFetch(const std::shared_ptr<OpenFolder>& outputFolder,
                                                  ConnectionCache* cache) {
  auto fetch = std::make_unique<PictureFetch>();
  fetch->client = std::make_unique<HttpSend>();
  HttpSend& client = *fetch->client;
  if (cache != nullptr) client.SetConnectionCache(cache);
  client.MaxBodyBytes = kMaxPictureBodyBytes;

  // The body goes straight to disk, so memory stays flat whatever its size.
  // Without a temporary file the body is still received, since only a
  // complete answer tells a failed save from a failed fetch.
  fetch->body = TemporaryFile::Create(outputFolder);
  if (!fetch->body) fetch->createError = errno;
  client.SetBodySink([fetch = fetch.get()](std::string_view chunk) {
    fetch->received += chunk.size();
    if (fetch->received > kMaxPictureBodyBytes) return false;
    if (fetch->head.size() < kContentSniffBytes)
      fetch->head.append(chunk.substr(0, kContentSniffBytes - fetch->head.size()));
    if (fetch->admit && !fetch->admit(chunk.size())) return false;
    if (!fetch->body) return true;
    if (!fetch->body->Append(chunk)) {
      fetch->writeFailed = true;
      fetch->writeError = errno;
      return false;
    }
    return true;
  });
  return fetch;
}

DownloadResult SavePicture(const std::shared_ptr<OpenFolder>& outputFolder, const std::string& folderText,
                           const std::string& address, std::unique_ptr<PictureFetch> fetch,
                           std::unique_ptr<HttpSend>& client, const PictureCheck& checkImage,
                           std::chrono::milliseconds pause, const PauseStep& pauseStep) {
  DownloadResult result;
  try {
    if (fetch && !fetch->raised) {
      client = std::move(fetch->client);
      result = SaveFetched(outputFolder, folderText, address, *fetch, client.get(), checkImage, pause, pauseStep);
    }
  } catch (...) {
    // Whatever went wrong (a failing picture test), the call ends as a
    // failed save: nothing handed back.
    result = DownloadResult{};
  }
  if (!result.downloadOk && !result.failure) {
    try {
      result.failure = SaveFailureReason(folderText, 0);
    } catch (...) {
    }
  }
  fetch.reset();
  client.reset();
  return result;
}

DownloadResult DownloadPicture(const std::shared_ptr<OpenFolder>& outputFolder, const std::string& folderText,
                               const std::string& address, std::unique_ptr<HttpSend>& client, ConnectionCache* cache,
                               const PictureCheck& checkImage, std::chrono::milliseconds pause, WaitContext* context) {
  std::unique_ptr<PictureFetch> fetch;
  try {
    fetch = PreparePictureFetch(outputFolder, cache);
    client = std::move(fetch->client);
    client->SetWaitContext(context);
    fetch->fetched = client->HTTPMethod("GET", address);
    fetch->client = std::move(client);
  } catch (...) {
    // No memory for the client: the call ends as a failed save, nothing
    // handed back.
    if (fetch) fetch->raised = true;
  }
  return SavePicture(outputFolder, folderText, address, std::move(fetch), client, checkImage, pause, {});
}

DownloadResult DownloadPicture(const std::string& outputFolder, const std::string& address,
                               std::unique_ptr<HttpSend>& client, ConnectionCache* cache,
                               const PictureCheck& checkImage, std::chrono::milliseconds pause, WaitContext* context) {
  std::shared_ptr<OpenFolder> folder;
  try {
    folder = OpenFolder::Open(outputFolder);
  } catch (...) {
    // No memory for it: no folder, which ends the call as a failed save.
  }
  return DownloadPicture(folder, outputFolder, address, client, cache, checkImage, pause, context);
}

}  // namespace pixharbor
