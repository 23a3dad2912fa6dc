// Starting, feeding and, when it must be, killing the picture worker.
#include "platform/worker/picture_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/executable_path.h"
#include "platform/files/path_folder.h"
#include "platform/files/read_by_path.h"
#include "platform/files/retrying_io.h"
#include "platform/waits/wait_context.h"
#include "platform/worker/answer_reader.h"
#include "platform/worker/picture_worker_protocol.h"

extern char** environ;

namespace pixharbor {

namespace {

using Clock = std::chrono::steady_clock;
namespace protocol = picture_worker;

constexpr const char* kWorkerName = "pixharbor-picture-worker";

// From the folder of the program's executable to the worker, as the
// install lays them out.
#ifndef PIXHARBOR_WORKER_FROM_PROGRAM
#error "PIXHARBOR_WORKER_FROM_PROGRAM names the worker relative to the program's folder"
#endif
constexpr const char* kWorkerFromProgram = PIXHARBOR_WORKER_FROM_PROGRAM;

bool IsExecutable(const std::string& path) { return IsExecutableFile(path); }

// ------------------------------------------------------------ starting

// The file actions and attributes of one start, destroyed with it.
struct SpawnSettings {
  SpawnSettings()
      : actionsMade(posix_spawn_file_actions_init(&actions) == 0),
        attributesMade(posix_spawnattr_init(&attributes) == 0) {}
  ~SpawnSettings() {
    if (actionsMade) posix_spawn_file_actions_destroy(&actions);
    if (attributesMade) posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  bool Made() const { return actionsMade && attributesMade; }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsMade;
  bool attributesMade;
};

// The two ends of a new stream socket: the program's, which waits without
// blocking, and the worker's.  False when either cannot be made.
bool MakeSocketEnds(FileDescriptor& programEnd, FileDescriptor& workerEnd) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  programEnd.Reset(ends[0]);
  workerEnd.Reset(ends[1]);
  // Only the program's end waits without blocking: the flag belongs to the
  // open socket, which the worker's duplicate would share.
  const int flags = ::fcntl(programEnd.Get(), F_GETFL);
  return flags >= 0 && ::fcntl(programEnd.Get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Runs `executable` with `workerEnd` as its standard input, every signal
// at its default and none blocked, and the limits as its arguments; the
// guard holds none when it cannot be started.
ChildProcess SpawnWorker(const std::string& executable, const FileDescriptor& workerEnd,
                         const PictureWorkerLimits& limits) {
  SpawnSettings settings;
  if (!settings.Made()) return ChildProcess();
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The duplicate on standard input is the one descriptor the worker keeps.
  if (posix_spawn_file_actions_adddup2(&settings.actions, workerEnd.Get(), STDIN_FILENO) != 0 ||
      posix_spawnattr_setsigmask(&settings.attributes, &none) != 0 ||
      posix_spawnattr_setsigdefault(&settings.attributes, &all) != 0 ||
      posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
    return ChildProcess();

  std::string cpu = std::to_string(limits.cpuMilliseconds);
  std::string memory = std::to_string(limits.memoryMarginMiB);
  std::string perPixel = std::to_string(limits.bytesPerPixel);
  char* arguments[] = {const_cast<char*>(kWorkerName), cpu.data(), memory.data(), perPixel.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, executable.c_str(), &settings.actions, &settings.attributes, arguments, environ) != 0)
    return ChildProcess();
  return ChildProcess(pid);
}

// ------------------------------------------------------------- waiting

enum class Waited {
  Readable,  // the worker's end has something to read, or was closed
  NotYet,    // woken for the context or by a signal: wait again
  GaveUp,    // past the deadline, the user left, or poll failed
};

// One wait for the worker's answer, serving the wait context `observer`
// (if any) as a transfer would; `cancel` (when not -1) readable gives up.
Waited WaitForWorker(int socket, Clock::time_point deadline, WaitContext* observer, int cancel) {
  if (observer != nullptr && observer->Abandoned()) return Waited::GaveUp;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return Waited::GaveUp;
  int wait = static_cast<int>(std::min<long long>(left.count() + 1, 1'000'000));
  pollfd fds[3] = {{socket, POLLIN, 0}, {-1, POLLIN, 0}, {cancel, POLLIN, 0}};
  if (observer != nullptr) {
    fds[1].fd = observer->WakeDescriptor();
    wait = std::min(wait, observer->MaxWaitMilliseconds());
  }
  const int ready = ::poll(fds, 3, wait);
  if (ready < 0 && errno != EINTR) return Waited::GaveUp;
  if (cancel >= 0 && fds[2].revents != 0) return Waited::GaveUp;
  if (observer != nullptr) {
    observer->Wake();
    if (observer->Abandoned()) return Waited::GaveUp;
  }
  return ready > 0 && fds[0].revents != 0 ? Waited::Readable : Waited::NotYet;
}

// ------------------------------------------------------------- parsing

// What reading the worker's end without blocking came to.
enum class Arrived {
  NothingMore,  // all that has come is read; the answer is not complete
  Closed,       // the worker is gone (or its end failed) before the answer
  NoPicture,
  NotAdmitted,
  Picture,
  Malformed,
};

// Reads whatever has arrived on `socket`, through `chunk`, into `reader`.
Arrived ReadArrived(int socket, std::vector<char>& chunk, AnswerReader& reader) {
  for (;;) {
    const ssize_t got = ReadSome(socket, chunk.data(), chunk.size());
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Arrived::NothingMore;
    if (got <= 0) return Arrived::Closed;
    switch (reader.Take(chunk.data(), static_cast<std::size_t>(got))) {
      case AnswerReader::State::Incomplete:
        break;
      case AnswerReader::State::NoPicture:
        return Arrived::NoPicture;
      case AnswerReader::State::NotAdmitted:
        return Arrived::NotAdmitted;
      case AnswerReader::State::Picture:
        return Arrived::Picture;
      case AnswerReader::State::Malformed:
        return Arrived::Malformed;
    }
  }
}

// ------------------------------------------------------------ building

// The picture the packed rows of an answer describe; null when no pixbuf
// can be made.
PixbufPtr PictureFromAnswer(const protocol::Answer& answer, const std::vector<guchar>& pixels) {
  const auto width = static_cast<int>(answer.width);
  const auto height = static_cast<int>(answer.height);
  PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, answer.channels == 4, 8, width, height));
  if (!picture) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  guchar* target = gdk_pixbuf_get_pixels(picture.get());
  const std::size_t rowBytes = static_cast<std::size_t>(width) * answer.channels;
  for (int y = 0; y < height; ++y) {
    std::memcpy(target + static_cast<std::size_t>(y) * stride, pixels.data() + y * rowBytes, rowBytes);
  }
  return picture;
}

}  // namespace

std::string PictureWorkerBeside(const std::string& programPath) {
  if (programPath.empty()) return {};
  std::string installed = FolderOf(programPath) + "/" + kWorkerFromProgram;
  return IsExecutable(installed) ? installed : std::string();
}

std::string PictureWorkerExecutable() { return PictureWorkerBeside(ExecutablePath()); }

PictureWorker::PictureWorker(std::string executable, PictureWorkerLimits limits, WaitContext* context)
    : executable_(std::move(executable)), limits_(limits), context_(context) {}

PictureWorker::~PictureWorker() { Stop(); }

bool PictureWorker::Start() {
  if (process_.Held()) return true;
  if (executable_.empty()) return false;
  FileDescriptor programEnd;
  FileDescriptor workerEnd;
  if (!MakeSocketEnds(programEnd, workerEnd)) return false;
  ChildProcess started = SpawnWorker(executable_, workerEnd, limits_);
  if (!started.Held()) return false;
  process_ = std::move(started);
  socket_ = std::move(programEnd);
  return true;
}

bool PictureWorker::Stop() {
  socket_.Reset();
  const std::optional<ChildProcess::Ending> ending = process_.KillAndReap();
  return ending && KilledFromOutside(ending->status, ending->usage);
}

bool PictureWorker::Cancelled() const {
  if (cancel_ < 0) return false;
  pollfd cancel{cancel_, POLLIN, 0};
  return ::poll(&cancel, 1, 0) > 0;
}

bool PictureWorker::KilledFromOutside(int status, const rusage& usage) {
  if (!WIFSIGNALED(status)) return false;
  switch (WTERMSIG(status)) {
    // What a decoder brings on itself, and what the limits send.
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
    case SIGXCPU:
    case SIGXFSZ:
      return false;
    case SIGKILL: {
      // The hard processor time limit ends a process with SIGKILL too.
      rlimit cpu{};
      if (::getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max == RLIM_INFINITY) return true;
      const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
      return used < cpu.rlim_max;
    }
    default:
      return true;
  }
}

bool PictureWorker::Send(int file, const std::string& nameForDecoder) {
  if (nameForDecoder.size() > protocol::kMaxNameBytes) return false;
  protocol::Request request;
  request.nameBytes = static_cast<std::uint32_t>(nameForDecoder.size());
  request.maxPixels = kPicturePreviewPixels;
  request.admitPixels = limits_.admitPixels;

  std::vector<char> bytes(sizeof request + nameForDecoder.size());
  std::memcpy(bytes.data(), &request, sizeof request);
  std::memcpy(bytes.data() + sizeof request, nameForDecoder.data(), nameForDecoder.size());

  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{bytes.data(), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &file, sizeof(int));

  // The request is far smaller than the socket's buffer, which is empty
  // between two tests: it goes in whole or not at all.
  const ssize_t sent = RetryingInterrupted([&] { return ::sendmsg(socket_.Get(), &message, MSG_NOSIGNAL); });
  return sent == static_cast<ssize_t>(bytes.size());
}

bool PictureWorker::StartAndSend(int file, const std::string& nameForDecoder) {
  return Start() && Send(file, nameForDecoder);
}

PictureWorker::Outcome PictureWorker::Await(PixbufPtr* preview) {
  const Clock::time_point deadline = Clock::now() + limits_.wallTime;
  ContextWait observed(context_);
  WaitContext* observer = observed.Context();
  if (chunk_.empty()) chunk_.resize(256 * 1024);
  AnswerReader reader;
  for (;;) {
    switch (WaitForWorker(socket_.Get(), deadline, observer, cancel_)) {
      case Waited::GaveUp:
        return Outcome::Failed;
      case Waited::NotYet:
        continue;
      case Waited::Readable:
        break;
    }
    switch (ReadArrived(socket_.Get(), chunk_, reader)) {
      case Arrived::NothingMore:
        continue;
      case Arrived::Closed:
        return Outcome::Died;
      case Arrived::NoPicture:
        return Outcome::NoPicture;
      case Arrived::NotAdmitted:
        return Outcome::NotAdmitted;
      case Arrived::Malformed:
        return Outcome::Failed;
      case Arrived::Picture:
        break;
    }
    if (preview == nullptr) return Outcome::Picture;
    PixbufPtr picture = PictureFromAnswer(reader.Header(), reader.Pixels());
    if (!picture) return Outcome::Failed;
    *preview = std::move(picture);
    return Outcome::Picture;
  }
}

bool PictureWorker::Test(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview) {
  FileDescriptor file = OpenToRead(path);
  if (file.Get() < 0) return false;
  return TestFile(file.Get(), nameForDecoder, preview) == PictureVerdict::Picture;
}

PictureVerdict PictureWorker::TestFile(int file, const std::string& nameForDecoder, PixbufPtr* preview) {
  // A worker that died since the last test shows only when it is asked:
  // one new start is tried then.
  bool sent = StartAndSend(file, nameForDecoder);
  if (!sent) {
    Stop();
    sent = StartAndSend(file, nameForDecoder);
  }
  if (!sent) {
    Stop();
    return PictureVerdict::NotTested;
  }
  PixbufPtr answered;
  Outcome outcome = Await(preview != nullptr ? &answered : nullptr);
  if (outcome == Outcome::Died && Stop() && !Cancelled()) {
    // Killed by someone else (the system's out-of-memory killer, say):
    // that says nothing about the file, which a fresh worker tests once
    // more.
    if (!StartAndSend(file, nameForDecoder)) {
      Stop();
      return PictureVerdict::NotTested;
    }
    outcome = Await(preview != nullptr ? &answered : nullptr);
  }
  switch (outcome) {
    case Outcome::Picture:
      break;
    case Outcome::NoPicture:
      return PictureVerdict::NoPicture;
    case Outcome::NotAdmitted:
      return PictureVerdict::NotTested;
    case Outcome::Died:
    case Outcome::Failed:
      // Over its limits, dead, or no longer wanted: the next test gets a
      // fresh worker.
      Stop();
      return PictureVerdict::NoPicture;
  }
  if (preview != nullptr) *preview = std::move(answered);
  return PictureVerdict::Picture;
}

}  // namespace pixharbor
