// Throughput of the result page scan, side by side with grep cutting the
// same kind of addresses out of the same bytes.
//
//   bench_page_scan [testdata folder]
//
// The folder (default /work/shared/testdata) may hold pages/ with a saved
// Bing result page; it is then also scanned, repeated to 64 MiB.  Without
// it that row is skipped.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "search/page_scan.h"

namespace {

using pixharbor::bench::Clock;
using pixharbor::bench::Seconds;

// Sizes are built in binary units but reported in units of 10^6 bytes, so the 64 MiB page of
// 67,108,864 bytes is printed as 67.11 MB.
constexpr std::size_t kMiB = 1024 * 1024;
// The class leaves out the five breakers, so a match cannot run past one; inside such a stretch
// grep takes the longest match, up to the last ".jpg" or ".png". The pattern is put between single
// quotes in a shell command and must not hold one itself.
constexpr const char* kGrepPattern = "https?://[^<>;=,]*\\.(jpg|png)";

// ---------------------------------------------------------------------------
// Page text that looks like an image search result page: very long lines of
// markup and script, tiles whose addresses sit inside "&quot;"-quoted JSON
// attributes, thumbnails without an extension, and plenty of the bytes that
// stop the scan ('h', '.', and the five breakers).

class PageMaker {
 public:
  // All variety comes from this one generator, so the same seed gives the same page on each run of
  // one build. A second call of Make on the same object goes on from where the first stopped and
  // gives a different page.
  explicit PageMaker(std::uint32_t seed) : random_(seed) {}

  // Appends whole pieces until the page is at least `size` bytes long, then cuts it to exactly
  // `size`. The extra room reserved takes the overshoot of the last piece without another
  // allocation.
  std::string Make(std::size_t size) {
    std::string page;
    page.reserve(size + 8192);
    page +=
        "<!DOCTYPE html><html dir=\"ltr\" lang=\"en\" xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<meta content=\"text/html; charset=utf-8\" http-equiv=\"content-type\" />"
        "<meta property=\"og:image\" content=\"http://www.example.com/sa/simg/sharing_5.png\" />";
    std::size_t nextBreak = LineLength();
    while (page.size() < size) {
      // Both ends count, so this is one of ten values: 0 to 5 give a tile, 6 to 8 a script and 9
      // plain text, or 60, 30 and 10 percent of the pieces.
      const int kind = Pick(0, 9);
      if (kind < 6) {
        AppendTile(page);
      } else if (kind < 9) {
        AppendScript(page);
      } else {
        AppendText(page);
      }
      // A break is put only between pieces, never inside an address, so a line runs over its drawn
      // length by up to one piece.
      if (page.size() >= nextBreak) {
        page += '\n';
        nextBreak = page.size() + LineLength();
      }
    }
    // The cut may fall inside a tag or an address, so the last address of a page can be
    // incomplete.
    page.resize(size);
    return page;
  }

 private:
  // Both bounds are included and low must not exceed high. Callers that index an array therefore
  // pass its length minus one.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Real pages have lines of tens to hundreds of kilobytes.
  std::size_t LineLength() { return static_cast<std::size_t>(Pick(20'000, 300'000)); }

  std::string Word() {
    static const char* const kWords[] = {"golang", "gopher",  "logo",  "vector", "blue", "cute",   "mascot",
                                         "art",    "sticker", "photo", "image",  "free", "design", "cartoon",
                                         "the",    "with",    "for",   "png",    "jpg",  "hd",     "wallpaper"};
    return kWords[Pick(0, static_cast<int>(std::size(kWords)) - 1)];
  }

  std::string Id(int length) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    // The 62 characters have indices 0 to 61; the array's closing zero byte sits at 62 and must
    // stay out of reach. Change the bound together with the alphabet.
    for (int i = 0; i < length; ++i) id += kChars[Pick(0, 61)];
    return id;
  }

  std::string Host() {
    static const char* const kHosts[] = {"www.pinterest.com",    "i.pinimg.com",    "cdn.shopify.com",
                                         "upload.wikimedia.org", "vectorseek.com",  "media.istockphoto.com",
                                         "www.freepnglogos.com", "miro.medium.com", "blog.golang.org"};
    return kHosts[Pick(0, static_cast<int>(std::size(kHosts)) - 1)];
  }

  std::string PicturePath() {
    std::string path = "/wp-content/uploads/20" + std::to_string(Pick(10, 24)) + "/" + std::to_string(Pick(1, 12)) +
                       "/" + Word() + "-" + Word() + "-" + Id(6);
    // Repeated entries are weights: three of eight paths end in .jpg and two in .png. The other
    // three endings do not match the grep pattern, so about five tiles in eight give a match.
    static const char* const kEndings[] = {".jpg", ".jpg", ".jpg", ".png", ".png", ".jpeg", ".webp", ".gif"};
    return path + kEndings[Pick(0, 7)];
  }

  void AppendTile(std::string& page) {
    // The id, the thumbnail and the host are drawn once because the tile repeats them in several
    // attributes.
    const std::string cid = Id(8);
    const std::string thumb = "https://tse" + std::to_string(Pick(1, 4)) + ".mm.bing.net/th?id=OIP." + Id(22);
    const std::string host = Host();
    page += "<li data-idx=\"" + std::to_string(Pick(1, 150)) + "\"><div class=\"iuscp isv\"><div class=\"imgpt\">";
    // In this attribute the quotes are written as "&quot;", whose ';' is a breaker and ends the
    // stretch after each address. Of the addresses in a tile only the one from PicturePath can
    // match grep's pattern: the page address has no extension, and the thumbnail is broken off at
    // the '=' of "?id=".
    page += "<a class=\"iusc\" style=\"height:" + std::to_string(Pick(120, 260)) +
            "px;width:" + std::to_string(Pick(120, 400)) + "px\" m=\"{&quot;cid&quot;:&quot;" + cid +
            "&quot;,&quot;purl&quot;:&quot;https://" + host + "/" + Word() + "/" + Word() + "-" + Word() +
            "&quot;,&quot;murl&quot;:&quot;https://" + host + PicturePath() + "&quot;,&quot;turl&quot;:&quot;" + thumb +
            "&amp;pid=15.1&quot;,&quot;md5&quot;:&quot;" + Id(32) + "&quot;}\" ";
    page += "href=\"/images/search?view=detailV2&amp;ccid=" + cid + "&amp;id=" + Id(40) + "&amp;q=" + Word() + "+" +
            Word() + "&amp;FORM=IRPRST\">";
    page += "<div class=\"img_cont hoff\"><img class=\"mimg\" style=\"background-color:#3c5a7b;color:#3c5a7b\" src=\"" +
            thumb + "&amp;w=233&amp;h=174&amp;c=7&amp;rs=1&amp;qlt=90&amp;o=6&amp;pid=1.7\" alt=\"" + Word() + " " +
            Word() + " " + Word() + "\" /></div></a></div>";
    page += "<div class=\"infopt\"><a class=\"inflnk\" aria-label=\"Image result for " + Word() + " " + Word() +
            "\" href=\"https://" + host + "/" + Word() + "\" h=\"ID=images,5047.1\">" + Word() + " " + Word() + " | " +
            host + "</a></div></li>";
  }

  void AppendScript(std::string& page) {
    page += "<script type=\"text/javascript\" nonce=\"" + Id(43) + "=\">";
    page += "var _w=window,_d=document;_w.sj_" + Id(4) + "=function(n,t){var i=_d.getElementById(n);if(i){i." +
            "className=t;return i}return null};";
    // When the word drawn is "jpg" or "png" this writes an ending with no address in front of it,
    // which must not count as a match.
    page += "(function(){var a=_d.querySelectorAll(\"." + Word() + "\"),i;for(i=0;i<a.length;i++){if(a[i]." +
            "offsetHeight>" + std::to_string(Pick(10, 999)) + "){a[i].style.display=\"none\"}}})();";
    page += "_G.lsUrl=\"/fd/ls/l?IG=" + Id(32) + "&Type=Event.CPT&DATA=\";_w.rms.js({\"A:rms:answers:Shared:" + Id(12) +
            "\":\"https://r.bing.com/rp/" + Id(27) + ".gz.js\"},{\"A:0\":0});";
    page += "</script>";
  }

  void AppendText(std::string& page) {
    page += "<div class=\"b_caption\"><p>";
    // The count is drawn once, in the loop's initialiser; drawing it in the condition would change
    // the length while the loop runs.
    for (int i = Pick(20, 60); i > 0; --i) page += Word() + " ";
    page += "the gopher, drawn by Renee French. Visit the project home page or read the history.</p></div>";
  }

  // Each draw advances this state, so one more or one fewer Pick changes everything generated
  // after it, and the figures are then for another page.
  std::mt19937 random_;
};

// Gives nothing when the file cannot be opened, which main takes as a reason to skip the rows; an
// empty file would give an empty string instead.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RepeatTo(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() + unit.size() <= size) text += unit;
  // Fills the rest with the start of the unit: "abcd" to 10 bytes is two whole copies and then
  // "ab".
  text += unit.substr(0, size - text.size());
  return text;
}

// ---------------------------------------------------------------------------

struct ScanFigures {
  double seconds;  // the best of the runs
  std::size_t found;
};

// The time covers the scan together with the callback for each candidate. `runs` must be at least
// 1, or the starting value of 1e300 seconds comes back.
ScanFigures TimeScan(std::string_view page, int runs) {
  ScanFigures best{1e300, 0};
  for (int run = 0; run < runs; ++run) {
    std::size_t found = 0;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    pixharbor::ScanPageText(page, [&](std::string_view candidate) {
      ++found;
      bytes += candidate.size();
    });
    const double seconds = Seconds(Clock::now() - start);
    // The byte count keeps the candidates alive for the optimiser.
    if (bytes == static_cast<std::size_t>(-1)) std::puts("");
    // The shortest run is kept because other work on the machine can only add time.
    best.seconds = std::min(best.seconds, seconds);
    best.found = found;
  }
  return best;
}

// A temporary file holding the page, for grep; removed again.
class TempPageFile {
 public:
  explicit TempPageFile(std::string_view bytes) {
    // mkstemp writes the chosen name over the six X's, so the string must be writable and is kept
    // as the path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "pixharbor-bench-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    path_ = pattern;
    std::size_t written = 0;
    while (written < bytes.size()) {
      // write may take fewer bytes than asked, so each turn goes on from what is already written.
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (written != bytes.size()) path_.clear();
  }
  ~TempPageFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would hold the same path, and the first of the two destroyed would remove the file
  // under the other.
  TempPageFile(const TempPageFile&) = delete;
  TempPageFile& operator=(const TempPageFile&) = delete;

  // An empty path means the file could not be made or written in full; Report checks for that
  // before it runs grep.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct PipeCloser {
  void operator()(FILE* pipe) const { ::pclose(pipe); }
};

// grep with its output read through a pipe and its lines counted.  It runs
// once in the locale it inherits (with UTF-8 it decodes characters) and
// once in the C locale (bytes, its fastest mode).
std::optional<ScanFigures> TimeGrep(const std::string& path, bool byteLocale, int runs) {
  // With -o each match is on a line of its own, so counting lines counts matches; -a keeps grep
  // from treating the page as binary. The LC_ALL prefix holds for this one command only.
  const std::string command =
      std::string(byteLocale ? "LC_ALL=C " : "") + "grep -aoE '" + kGrepPattern + "' '" + path + "'";
  ScanFigures best{1e300, 0};
  for (int run = 0; run < runs; ++run) {
    // The clock starts before popen and stops after pclose, so grep's figure includes starting the
    // shell and grep and reading the file. That weighs more on a small page than on 64 MiB.
    const auto start = Clock::now();
    FILE* raw = ::popen(command.c_str(), "r");
    if (raw == nullptr) return std::nullopt;
    std::size_t lines = 0;
    int status = 0;
    {
      std::unique_ptr<FILE, PipeCloser> pipe(raw);
      char buffer[1 << 16];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
      }
      // release() hands the pipe over so that the deleter does not close it a second time. Closing
      // it here gives the exit status, which is 127 from the shell when there is no grep to run.
      status = ::pclose(pipe.release());
    }
    // grep exits with 1 when nothing matched; anything else is a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    const double seconds = Seconds(Clock::now() - start);
    best.seconds = std::min(best.seconds, seconds);
    best.found = lines;
  }
  return best;
}

void Report(const char* name, std::string_view page, int scanRuns, int grepRuns) {
  const double megabytes = static_cast<double>(page.size()) / 1e6;
  const ScanFigures scan = TimeScan(page, scanRuns);
  std::printf("%s: %.2f MB\n", name, megabytes);
  std::printf("  scan          %8.0f MB/s  %9.3f ms  %6zu addresses\n", megabytes / scan.seconds, scan.seconds * 1e3,
              scan.found);
  TempPageFile file(page);
  if (file.Path().empty()) {
    std::printf("  grep skipped: the page could not be written to a temporary file\n");
    return;
  }
  // The file outlives both rounds, so they read the same bytes. A round that fails is reported and
  // the next one is still tried.
  for (const bool byteLocale : {false, true}) {
    const char* label = byteLocale ? "grep, C locale" : "grep";
    const std::optional<ScanFigures> grep = TimeGrep(file.Path(), byteLocale, grepRuns);
    if (!grep) {
      std::printf("  %-14s could not be run\n", label);
      continue;
    }
    // The factor is grep's time over the scan's: 50 ms against 10 ms prints 5.0x. The two counts
    // are printed for comparison and nothing checks that they agree.
    std::printf("  %-14s%8.1f MB/s  %9.3f ms  %6zu matches   scan is %.1fx faster\n", label, megabytes / grep->seconds,
                grep->seconds * 1e3, grep->found, grep->seconds / scan.seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path testData = argc > 1 ? argv[1] : "/work/shared/testdata";
  // The character type locale the environment gives grep.
  const char* inherited = std::setlocale(LC_CTYPE, "");
  // Only the character type locale was set, so the decimal point in the figures does not change
  // with the environment.
  std::printf(
      "Page scan throughput; MB = 10^6 bytes, best of several runs.\n"
      "grep: grep -aoE '%s' on the same bytes (inherited locale %s, then LC_ALL=C)\n\n",
      kGrepPattern, inherited != nullptr ? inherited : "C");

  PageMaker maker(7);
  const std::string synthetic = maker.Make(64 * kMiB);
  // The view takes the first 2 MiB of the large page without copying it. The small page gets more
  // runs, as one pass over it is short.
  Report("synthetic result page, 2 MiB", std::string_view(synthetic).substr(0, 2 * kMiB), 200, 5);
  Report("synthetic page text, 64 MiB", synthetic, 10, 2);

  const std::filesystem::path bingPage = testData / "pages" / "retrieval-go_bing_images.html";
  if (const std::optional<std::string> bing = ReadWholeFile(bingPage)) {
    Report("Bing result page", *bing, 200, 5);
    // The repeated text is a temporary that lives until Report returns, so the view passed to it
    // stays valid throughout.
    Report("Bing result page repeated, 64 MiB", RepeatTo(*bing, 64 * kMiB), 10, 2);
  } else {
    std::printf("skipped the real page: %s is not there\n", bingPage.c_str());
  }
  return 0;
}
