// The picture worker: runs the picture test for the program, one file at a
// time, under limits on its processor time and address space, so that no
// file can stall or exhaust the program.  It keeps nothing from one file to
// the next; the program restarts it when it dies.
//   pixharbor-picture-worker CPU_MILLISECONDS MEMORY_MARGIN_MIB BYTES_PER_PIXEL
// The socket to the program is its standard input.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/files/file_descriptor.h"
#include "platform/files/read_by_path.h"
#include "platform/files/retrying_io.h"
#include "platform/pictures/picture_loader.h"
#include "platform/worker/picture_worker_protocol.h"

namespace pixharbor::picture_worker {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of address space up front.
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

constexpr int kSocket = STDIN_FILENO;

struct Limits {
  long cpuMilliseconds;
  std::uint64_t marginBytes;
  std::uint64_t bytesPerPixel;
};

// Sets the soft limit of `resource` to `value`, or to the hard limit where
// that is lower.
void SetSoftLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
  setrlimit(resource, &limit);
}

// Ends the worker by SIGXCPU, as RLIMIT_CPU would, once the test has used
// its processor time.  The limit itself counts whole seconds only: it stays
// set a second beyond, in case the timer cannot be made.
class ProcessorTimeBound {
 public:
  ProcessorTimeBound() {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGXCPU;
    made_ = timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer_) == 0;
  }

  void Arm(long milliseconds) {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    const long long allowedNanoseconds = static_cast<long long>(used.tv_sec) * 1'000'000'000 + used.tv_nsec +
                                         static_cast<long long>(milliseconds) * 1'000'000;
    SetSoftLimit(RLIMIT_CPU, static_cast<rlim_t>(allowedNanoseconds / 1'000'000'000 + 2));
    if (!made_) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(allowedNanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(allowedNanoseconds % 1'000'000'000);
    timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
  }

 private:
  // The first timer's id is 0, so the id cannot tell.
  bool made_ = false;
  timer_t timer_{};
};

std::uint64_t AddressSpaceInUse() {
  // The first number of /proc/self/statm: the size in pages.
  const std::string statm = ReadFileStart("/proc/self/statm", 64);
  const unsigned long long pages = std::strtoull(statm.c_str(), nullptr, 10);
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

bool ReadAll(void* data, std::size_t size) { return ReadFully(kSocket, data, size); }

bool WriteAll(const void* data, std::size_t size) { return SendFully(kSocket, data, size); }

// Receives the next request and its file (`file` holds none when the
// request came without one); false when the program has closed the socket
// or sent something else.
bool ReceiveRequest(Request& request, FileDescriptor& file, std::string& name) {
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{&request, sizeof request};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t got = RetryingInterrupted([&] { return ::recvmsg(kSocket, &message, MSG_CMSG_CLOEXEC); });
  if (got <= 0) return false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int))) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header), sizeof(int));
      file.Reset(received);
    }
  }
  if (static_cast<std::size_t>(got) < sizeof request &&
      !ReadAll(reinterpret_cast<char*>(&request) + got, sizeof request - static_cast<std::size_t>(got)))
    return false;
  if (request.tag != kRequestTag || request.nameBytes > kMaxNameBytes) return false;
  name.assign(request.nameBytes, '\0');
  return ReadAll(name.data(), name.size());
}

bool SendNoPicture() {
  const Answer none;
  return WriteAll(&none, sizeof none);
}

bool SendNotAdmitted() {
  Answer answer;
  answer.picture = kNotAdmitted;
  return WriteAll(&answer, sizeof answer);
}

// The header, then the rows packed (without the pixbuf's row padding).
bool SendPicture(const GdkPixbuf* pixbuf) {
  Answer answer;
  answer.picture = 1;
  answer.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  answer.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  answer.channels = static_cast<std::uint32_t>(gdk_pixbuf_get_n_channels(pixbuf));
  // The program takes 8-bit RGB and RGBA only.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (answer.channels != 3 && answer.channels != 4))
    return SendNoPicture();
  if (!WriteAll(&answer, sizeof answer)) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(answer.width) * answer.channels;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (std::uint32_t y = 0; y < answer.height; ++y) {
    if (!WriteAll(pixels + static_cast<std::size_t>(y) * stride, rowBytes)) return false;
  }
  return true;
}

// The picture test of the open `file` under the limits, which are set
// afresh for each file: processor time from now on, and address space by
// what the worker holds now and what the picture's header announces.
// A picture whose header gives more than `admitPixels` pixels (when not 0)
// is not decoded: `*notAdmitted` is set instead.
bool TestWithinLimits(int file, const std::string& name, const Request& request, const Limits& limits,
                      ProcessorTimeBound& processorTime, PixbufPtr* picture, bool* notAdmitted) {
  processorTime.Arm(limits.cpuMilliseconds);
  const std::uint64_t inUse = AddressSpaceInUse();
  if (kLimitAddressSpace) SetSoftLimit(RLIMIT_AS, inUse + limits.marginBytes);

  PictureOptions options;
  options.maxPixels = request.maxPixels;
  options.beforeDecoding = [&](std::uint64_t pixels) {
    if (request.admitPixels != 0 && pixels > request.admitPixels) {
      *notAdmitted = true;
      return false;
    }
    if (kLimitAddressSpace) SetSoftLimit(RLIMIT_AS, inUse + limits.marginBytes + limits.bytesPerPixel * pixels);
    return true;
  };
  const std::string path = "/proc/self/fd/" + std::to_string(file);
  return LoadsAsPicture(path, name, picture, options);
}

// One request: receive it, test its file, answer.  False when the program
// is gone or no longer speaks the protocol.
bool Serve(const Limits& limits, ProcessorTimeBound& processorTime) {
  Request request;
  FileDescriptor file;
  std::string name;
  if (!ReceiveRequest(request, file, name)) return false;
  if (file.Get() < 0) return SendNoPicture();
  PixbufPtr picture;
  bool notAdmitted = false;
  const bool loaded = TestWithinLimits(file.Get(), name, request, limits, processorTime, &picture, &notAdmitted);
  // The file is let go of before the answer: once the program has the
  // answer, the room a removed file took on its disk is free.
  file.Reset();
  if (!loaded) return notAdmitted ? SendNotAdmitted() : SendNoPicture();
  return SendPicture(picture.get());
}

// A limit as the program writes it: decimal digits only, at most `max`.
// Anything else (a sign, spaces, other characters, nothing, too large) is
// refused rather than read as whatever strtoull makes of it.
bool ParseLimit(const char* text, unsigned long long max, unsigned long long& value) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  value = parsed;
  return true;
}

// The limits from the command line; false, with a message, when one of
// them is not a limit.
bool ParseLimits(char** argv, Limits& limits) {
  const struct {
    const char* name;
    unsigned long long max;
  } fields[] = {
      {"CPU_MILLISECONDS", static_cast<unsigned long long>(std::numeric_limits<long long>::max() / 2'000'000)},
      {"MEMORY_MARGIN_MIB", std::numeric_limits<std::uint64_t>::max() >> 20},
      {"BYTES_PER_PIXEL", std::numeric_limits<std::uint64_t>::max()}};
  unsigned long long values[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!ParseLimit(argv[i + 1], fields[i].max, values[i])) {
      std::fprintf(stderr, "%s: %s is not a limit: '%s'\n", argv[0], fields[i].name, argv[i + 1]);
      return false;
    }
  }
  limits = {static_cast<long>(values[0]), static_cast<std::uint64_t>(values[1]) << 20,
            static_cast<std::uint64_t>(values[2])};
  return true;
}

// What holds for the worker's whole life.  Both calls are best effort: a
// worker without them still serves, and the socket's end tells it when the
// program is gone.
void SetUpProcess() {
  // The worker ends with the program, even in the middle of a test.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A worker ended by its limits leaves no core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

}  // namespace
}  // namespace pixharbor::picture_worker

int main(int argc, char** argv) {
  using namespace pixharbor::picture_worker;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CPU_MILLISECONDS MEMORY_MARGIN_MIB BYTES_PER_PIXEL (run by pixharbor)\n", argv[0]);
    return 2;
  }
  Limits limits{};
  if (!ParseLimits(argv, limits)) return 2;
  SetUpProcess();
  ProcessorTimeBound processorTime;
  while (Serve(limits, processorTime)) {
  }
  return 0;
}
