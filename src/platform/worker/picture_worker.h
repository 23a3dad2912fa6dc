// The picture test run in a worker process of its own, so that whatever a
// file holds, the test ends within bounds of time and memory, a decoder
// that crashes takes only the worker with it, and the window goes on being
// served while the test runs.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_descriptor.h"
#include "platform/pictures/picture_pixbuf.h"
#include "platform/worker/child_process.h"

namespace pixharbor {

// The copy of a picture the test hands back has at most this many pixels.
inline constexpr std::uint64_t kPicturePreviewPixels = 1'000'000;

struct PictureWorkerLimits {
  // Processor time one test may take in the worker.
  unsigned cpuMilliseconds = 5'000;
  // Address space one test may take beyond what the worker holds before
  // it (RLIMIT_AS) ...
  unsigned memoryMarginMiB = 384;
  // ... and on top of that, for each pixel the picture's header announces:
  // a progressive JPEG keeps all its coefficients (up to 8 bytes a pixel),
  // the decoded picture takes up to 4 and the scaled copy little.
  unsigned bytesPerPixel = 12;
  // Time from the request to the whole answer; the worker is killed after.
  std::chrono::milliseconds wallTime{10'000};
  // A picture whose header gives more pixels than this is not tested (see
  // PictureVerdict::NotTested); 0 tests every picture.
  std::uint64_t admitPixels = 0;
};

enum class PictureVerdict {
  Picture,
  NoPicture,
  // The test did not run: the picture's header gives more pixels than the
  // limits admit, or no worker could be started or asked.  Says nothing
  // about the file.
  NotTested,
};

// The worker as installed beside the program at `programPath`: where the
// install puts it relative to the program's folder (../libexec/pixharbor/
// in the usual layout; the build tree has the same).  Empty when it is not
// there or cannot be run.
std::string PictureWorkerBeside(const std::string& programPath);

// The worker beside the running executable; empty when there is none.
std::string PictureWorkerExecutable();

class WaitContext;

class PictureWorker {
 public:
  // `context` (nullptr: none) is served while a test waits for the worker's
  // answer; it must outlive the worker.
  explicit PictureWorker(std::string executable = PictureWorkerExecutable(), PictureWorkerLimits limits = {},
                         WaitContext* context = nullptr);
  ~PictureWorker();
  PictureWorker(const PictureWorker&) = delete;
  PictureWorker& operator=(const PictureWorker&) = delete;

  // The picture test of picture_loader.h run in the worker.  On success
  // `*preview`, when given, receives the picture scaled to at most
  // kPicturePreviewPixels pixels; on failure it keeps what it held.
  //
  // False (no picture) also when the worker cannot be started, dies, or
  // does not answer within the limits; the worker is then killed and the
  // next test starts a new one.  A worker killed from outside during the
  // test (by a signal that neither the file's decoding nor a limit
  // brought about, such as the out-of-memory killer's SIGKILL) does not
  // count: the test runs once more in a fresh worker.  While it waits, the
  // worker's wait context is served as during a transfer; once the context
  // says the wait is abandoned, the worker is killed and the call returns
  // false at once.
  bool Test(const std::string& path, const std::string& nameForDecoder, PixbufPtr* preview = nullptr);
  // The same for the open `file`, with the verdict NotTested for a test
  // that did not run.
  PictureVerdict TestFile(int file, const std::string& nameForDecoder, PixbufPtr* preview = nullptr);

  // A descriptor whose readiness gives up the test under way at once, as
  // the context's abandon does (the worker is killed); for tests run on a
  // thread that serves no context.  -1: none.
  void SetCancelDescriptor(int descriptor) { cancel_ = descriptor; }

  // The running worker's process id, or -1 when none runs.
  pid_t WorkerProcess() const { return process_.Id(); }

 private:
  bool Start();
  // Ends the worker; true when it had been killed from outside before.
  bool Stop();
  bool Cancelled() const;
  static bool KilledFromOutside(int status, const struct rusage& usage);
  bool Send(int file, const std::string& nameForDecoder);
  // Start, then Send: the worker running already, or a new one, is asked.
  bool StartAndSend(int file, const std::string& nameForDecoder);
  enum class Outcome { Picture, NoPicture, NotAdmitted, Died, Failed };
  // Waits for the answer to the request sent, until the wall time is up,
  // serving the wait context meanwhile; for a picture,
  // `*preview` (when given) receives its copy.
  Outcome Await(PixbufPtr* preview);

  std::string executable_;
  PictureWorkerLimits limits_;
  ChildProcess process_;
  // The program's end of the socket to the worker, while one runs.
  FileDescriptor socket_;
  // What the answers are read into, made once for all tests.
  std::vector<char> chunk_;
  int cancel_ = -1;
  WaitContext* context_ = nullptr;
};

}  // namespace pixharbor
