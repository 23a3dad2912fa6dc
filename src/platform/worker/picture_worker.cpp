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
#include <vector>

#include "platform/files/executable_path.h"
#include "platform/files/file_descriptor.h"
#include "platform/files/path_folder.h"
#include "platform/worker/picture_worker_protocol.h"
#include "platform/files/retrying_io.h"
#include "platform/waits/transfer_observer.h"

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

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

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

}  // namespace

std::string PictureWorkerBeside(const std::string& programPath) {
  if (programPath.empty()) return {};
  std::string installed = FolderOf(programPath) + "/" + kWorkerFromProgram;
  return IsExecutable(installed) ? installed : std::string();
}

std::string PictureWorkerExecutable() { return PictureWorkerBeside(ExecutablePath()); }

PictureWorker::PictureWorker(std::string executable, PictureWorkerLimits limits)
    : executable_(std::move(executable)), limits_(limits) {}

PictureWorker::~PictureWorker() { Stop(); }

bool PictureWorker::Start() {
  if (pid_ > 0) return true;
  if (executable_.empty()) return false;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  FileDescriptor programEnd(ends[0]);
  FileDescriptor workerEnd(ends[1]);
  // Only the program's end waits without blocking: the flag belongs to the
  // open socket, which the worker's duplicate would share.
  const int flags = ::fcntl(programEnd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(programEnd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;

  SpawnSettings settings;
  if (!settings.Made()) return false;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The duplicate on standard input is the one descriptor the worker keeps.
  if (posix_spawn_file_actions_adddup2(&settings.actions, workerEnd.Get(), STDIN_FILENO) != 0 ||
      posix_spawnattr_setsigmask(&settings.attributes, &none) != 0 ||
      posix_spawnattr_setsigdefault(&settings.attributes, &all) != 0 ||
      posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
    return false;

  std::string cpu = std::to_string(limits_.cpuMilliseconds);
  std::string memory = std::to_string(limits_.memoryMarginMiB);
  std::string perPixel = std::to_string(limits_.bytesPerPixel);
  char* arguments[] = {const_cast<char*>(kWorkerName), cpu.data(), memory.data(), perPixel.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, executable_.c_str(), &settings.actions, &settings.attributes, arguments, environ) != 0)
    return false;
  pid_ = pid;
  socket_ = programEnd.Release();
  return true;
}

bool PictureWorker::Stop() {
  if (socket_ >= 0) {
    ::close(socket_);
    socket_ = -1;
  }
  if (pid_ <= 0) return false;
  // A worker that has died already stays a zombie until it is waited for:
  // the signal below does not change how it ended.
  ::kill(pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  const pid_t waited = RetryingInterrupted([&] { return ::wait4(pid_, &status, 0, &usage); });
  pid_ = -1;
  return waited > 0 && KilledFromOutside(status, usage);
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
  const ssize_t sent = RetryingInterrupted([&] { return ::sendmsg(socket_, &message, MSG_NOSIGNAL); });
  return sent == static_cast<ssize_t>(bytes.size());
}

PictureWorker::Outcome PictureWorker::Await(PixbufPtr* preview) {
  const Clock::time_point deadline = Clock::now() + limits_.wallTime;
  TransferObserver* observer = ObserverForThisThread();
  ObservedTransfer observed(observer);

  protocol::Answer answer;
  std::size_t answerGot = 0;
  std::vector<guchar> pixels;
  std::size_t pixelsGot = 0;
  if (chunk_.empty()) chunk_.resize(256 * 1024);
  for (;;) {
    if (observer != nullptr && observer->Abandoned()) return Outcome::Failed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Outcome::Failed;
    int wait = static_cast<int>(std::min<long long>(left.count() + 1, 1'000'000));
    pollfd fds[2] = {{socket_, POLLIN, 0}, {-1, POLLIN, 0}};
    if (observer != nullptr) {
      fds[1].fd = observer->WakeDescriptor();
      wait = std::min(wait, observer->MaxWaitMilliseconds());
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) return Outcome::Failed;
    if (observer != nullptr) {
      observer->Wake();
      if (observer->Abandoned()) return Outcome::Failed;
    }
    if (ready <= 0 || fds[0].revents == 0) continue;

    // Whatever has arrived, without blocking.
    for (;;) {
      const ssize_t got = ReadSome(socket_, chunk_.data(), chunk_.size());
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (got <= 0) return Outcome::Died;
      std::size_t at = 0;
      const auto size = static_cast<std::size_t>(got);
      if (answerGot < sizeof answer) {
        const std::size_t step = std::min(size, sizeof answer - answerGot);
        std::memcpy(reinterpret_cast<char*>(&answer) + answerGot, chunk_.data(), step);
        answerGot += step;
        at = step;
        if (answerGot < sizeof answer) continue;
        if (answer.tag != protocol::kAnswerTag) return Outcome::Failed;
        if (answer.picture == 0) return at == size ? Outcome::NoPicture : Outcome::Failed;
        const std::uint64_t count = static_cast<std::uint64_t>(answer.width) * answer.height;
        if (count == 0 || count > kPicturePreviewPixels || (answer.channels != 3 && answer.channels != 4))
          return Outcome::Failed;
        pixels.resize(count * answer.channels);
      }
      const std::size_t step = std::min(size - at, pixels.size() - pixelsGot);
      std::memcpy(pixels.data() + pixelsGot, chunk_.data() + at, step);
      pixelsGot += step;
      if (pixelsGot == pixels.size()) {
        if (step != size - at) return Outcome::Failed;  // more than the answer
        if (preview != nullptr) {
          const auto width = static_cast<int>(answer.width);
          const auto height = static_cast<int>(answer.height);
          PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, answer.channels == 4, 8, width, height));
          if (!picture) return Outcome::Failed;
          const int stride = gdk_pixbuf_get_rowstride(picture.get());
          guchar* target = gdk_pixbuf_get_pixels(picture.get());
          const std::size_t rowBytes = static_cast<std::size_t>(width) * answer.channels;
          for (int y = 0; y < height; ++y) {
            std::memcpy(target + static_cast<std::size_t>(y) * stride, pixels.data() + y * rowBytes, rowBytes);
          }
          *preview = std::move(picture);
        }
        return Outcome::Picture;
      }
    }
  }
}

bool PictureWorker::Test(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  // A worker that died since the last test shows only when it is asked:
  // one new start is tried then.
  bool sent = Start() && Send(file.Get(), nameForDecoder);
  if (!sent) {
    Stop();
    sent = Start() && Send(file.Get(), nameForDecoder);
  }
  if (!sent) {
    Stop();
    return false;
  }
  PixbufPtr answered;
  Outcome outcome = Await(preview != nullptr ? &answered : nullptr);
  if (outcome == Outcome::Died && Stop()) {
    // Killed by someone else (the system's out-of-memory killer, say):
    // that says nothing about the file, which a fresh worker tests once
    // more.
    if (!Start() || !Send(file.Get(), nameForDecoder)) {
      Stop();
      return false;
    }
    outcome = Await(preview != nullptr ? &answered : nullptr);
  }
  switch (outcome) {
    case Outcome::Picture:
      break;
    case Outcome::NoPicture:
      return false;
    case Outcome::Died:
    case Outcome::Failed:
      // Over its limits, dead, or no longer wanted: the next test gets a
      // fresh worker.
      Stop();
      return false;
  }
  if (preview != nullptr) *preview = std::move(answered);
  return true;
}

}  // namespace pixharbor
