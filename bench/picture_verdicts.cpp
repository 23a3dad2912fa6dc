// The picture test's verdicts over folders of picture files: every file
// judged by the test at full scale (each JPEG decoded whole) and by the test
// as the picture worker runs it (a JPEG decoded at the reduced DCT scale
// that keeps the preview's pixels; a PNG as it is), each file under its own
// name and under a name without extension (its content's signature
// choosing the decoder).  Prints, for each folder, the files, the pictures
// each test found, the verdicts that agree and those that differ, and then
// every difference by name; the exit status is 1 when any verdict differs.
//
//   bench_picture_verdicts [--each] [FOLDER...]
//
// With --each, every file's verdicts are printed too.
// Each FOLDER is walked whole; a folder of files is a suite.  Without one:
// /work/shared/testdata/images (conformance and crash-test suites, when
// present) and the fuzzers' corpora of the source tree.  Each file is
// tested in a process of its own, so that a file that crashes a decoder
// shows as such instead of ending the tool.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files/retrying_io.h"
#include "platform/pictures/picture_loader.h"
#include "platform/worker/picture_worker.h"

namespace {

namespace fs = std::filesystem;

// What a file's test came to in its process.
struct Outcome {
  // Indexed by name (own, content) and test (full scale, reduced scale).
  bool picture[2][2] = {};
  double milliseconds[2] = {};
};

// How the process of a file ended, when it did not send its outcome.
struct Result {
  bool ended = false;
  std::string failure;  // "signal 11" ... when not ended
  Outcome outcome;
};

constexpr const char* kNameless = "picture";

Outcome Judge(const fs::path& file) {
  Outcome outcome;
  const std::string path = file.string();
  const std::string names[2] = {file.filename().string(), kNameless};
  pixharbor::PictureOptions reduced;
  reduced.maxPixels = pixharbor::kPicturePreviewPixels;
  for (int name = 0; name < 2; ++name) {
    for (int test = 0; test < 2; ++test) {
      const auto start = std::chrono::steady_clock::now();
      pixharbor::PixbufPtr picture;
      outcome.picture[name][test] =
          pixharbor::LoadsAsPicture(path, names[name], &picture, test == 0 ? pixharbor::PictureOptions{} : reduced);
      outcome.milliseconds[test] +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
  }
  return outcome;
}

// Judges `file` in a child process bound to a minute of processor time.
Result JudgeApart(const fs::path& file) {
  Result result;
  int channel[2];
  if (::pipe(channel) != 0) {
    result.failure = "no pipe";
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    result.failure = "no process";
    return result;
  }
  if (child == 0) {
    ::close(channel[0]);
    const rlimit processor{60, 61};
    ::setrlimit(RLIMIT_CPU, &processor);
    const Outcome outcome = Judge(file);
    const bool sent = pixharbor::WriteFully(channel[1], &outcome, sizeof outcome);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Outcome outcome;
  const bool got = pixharbor::ReadFully(channel[0], &outcome, sizeof outcome);
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.ended = true;
    result.outcome = outcome;
  } else if (WIFSIGNALED(status)) {
    result.failure =
        std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  } else {
    result.failure = "ended without a verdict";
  }
  return result;
}

struct Suite {
  std::size_t files = 0;
  std::size_t picturesOld = 0, picturesNew = 0;  // under the files' own names
  std::size_t agree = 0, differ = 0;             // verdicts, two a file
  double msOld = 0, msNew = 0;
};

std::string Verdict(bool picture) { return picture ? "a picture" : "no picture"; }

// Loads the decoders once in this process, before any file's process is
// started from it, so that no file's time includes their loading.
void WarmUp() {
  char folder[] = "/tmp/picture-verdicts-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  pixharbor::PixbufPtr picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8));
  if (picture) {
    gdk_pixbuf_fill(picture.get(), 0x336699ff);
    for (const char* type : {"png", "jpeg"}) {
      const std::string path = std::string(folder) + "/warm." + type;
      if (gdk_pixbuf_save(picture.get(), path.c_str(), type, nullptr, nullptr)) Judge(path);
      ::unlink(path.c_str());
    }
  }
  ::rmdir(folder);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  bool each = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--each")
      each = true;
    else
      roots.emplace_back(argv[i]);
  }
  WarmUp();
  if (roots.empty()) {
    roots.emplace_back("/work/shared/testdata/images");
    roots.emplace_back(PIXHARBOR_SOURCE_DIR "/fuzz/corpus");
  }

  std::map<std::string, Suite> suites;
  std::vector<std::string> differences;
  for (const fs::path& root : roots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
      std::printf("%s: no such folder, left out\n", root.c_str());
      continue;
    }
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file(error)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const fs::path relative = file.parent_path().lexically_relative(root);
      const std::string folder = relative == "." ? root.filename() : root.filename() / relative;
      Suite& suite = suites[folder];
      ++suite.files;
      const std::string shown = (fs::path(folder) / file.filename()).string();
      const Result result = JudgeApart(file);
      if (!result.ended) {
        suite.differ += 2;
        differences.push_back(shown + ": " + result.failure);
        continue;
      }
      const Outcome& outcome = result.outcome;
      if (each)
        std::printf("%s: by its name %s / %s, by its content %s / %s\n", shown.c_str(),
                    Verdict(outcome.picture[0][0]).c_str(), Verdict(outcome.picture[0][1]).c_str(),
                    Verdict(outcome.picture[1][0]).c_str(), Verdict(outcome.picture[1][1]).c_str());
      suite.picturesOld += outcome.picture[0][0];
      suite.picturesNew += outcome.picture[0][1];
      suite.msOld += outcome.milliseconds[0];
      suite.msNew += outcome.milliseconds[1];
      for (int name = 0; name < 2; ++name) {
        if (outcome.picture[name][0] == outcome.picture[name][1]) {
          ++suite.agree;
          continue;
        }
        ++suite.differ;
        differences.push_back(shown + (name == 0 ? " (by its name)" : " (by its content)") + ": full scale " +
                              Verdict(outcome.picture[name][0]) + ", reduced scale " +
                              Verdict(outcome.picture[name][1]));
      }
    }
  }

  std::printf("Picture test verdicts, full scale (old) against reduced JPEG scale (new); two verdicts a file\n");
  std::printf("%-36s %6s %9s %9s %7s %7s %10s %10s\n", "suite", "files", "pics old", "pics new", "agree", "differ",
              "ms old", "ms new");
  Suite total;
  for (const auto& [name, suite] : suites) {
    std::printf("%-36s %6zu %9zu %9zu %7zu %7zu %10.1f %10.1f\n", name.c_str(), suite.files, suite.picturesOld,
                suite.picturesNew, suite.agree, suite.differ, suite.msOld, suite.msNew);
    total.files += suite.files;
    total.picturesOld += suite.picturesOld;
    total.picturesNew += suite.picturesNew;
    total.agree += suite.agree;
    total.differ += suite.differ;
    total.msOld += suite.msOld;
    total.msNew += suite.msNew;
  }
  std::printf("%-36s %6zu %9zu %9zu %7zu %7zu %10.1f %10.1f\n", "all", total.files, total.picturesOld,
              total.picturesNew, total.agree, total.differ, total.msOld, total.msNew);
  if (differences.empty()) {
    std::printf("no verdict differs\n");
    return 0;
  }
  std::printf("differences:\n");
  for (const std::string& difference : differences) std::printf("  %s\n", difference.c_str());
  return 1;
}
