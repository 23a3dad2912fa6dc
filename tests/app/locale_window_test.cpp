// The whole program under the locales of its users, against C.UTF-8: the
// window at start, pixel for pixel; the search request, byte for byte as it
// reaches the server; the pictures a small download saves, name and bytes;
// the program's own reports on standard error (a style sheet GTK refused).
// The locales hold the usual traps: a decimal comma (de_DE, fr_FR, ru_RU,
// tr_TR), dotted and dotless i in letter case (tr_TR: "I" is not the
// capital of "i"), another script and input method (ja_JP).  A locale that
// is not generated on the machine is skipped; the test command generates
// them (scripts/install-deps.sh --test).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "folder_snapshot.h"
#include "locale_environment.h"
#include "program_process.h"
#include "raw_request_server.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kReferenceLocale = "C.UTF-8";
// Capitals and small letters with i in them: a locale's letter case would
// change them under tr_TR.
constexpr const char* kSearchWords = "Iris LILY";

// What one start of the program showed, sent and saved.
struct Outcome {
  test::WindowPicture start;
  std::string searchHead;
  test::Snapshot saved;
  // The lines of standard error that the program wrote itself.
  std::string reports;
  int exitStatus = -1;
};

std::string OwnReports(const std::string& errors) {
  std::string own;
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    const std::string line = errors.substr(start, end - start);
    if (line.rfind("pixharbor: ", 0) == 0) own += line + "\n";
    start = end + 1;
  }
  return own;
}

// The window's picture once it has stopped changing (its first frame is
// drawn a moment after it is mapped): alike in three shots in a row, or
// equal to `expected` as soon as it is.
test::WindowPicture SettledPicture(unsigned long window, const test::WindowPicture* expected = nullptr) {
  test::WindowPicture last = test::TakeWindowPicture(window);
  int alike = 0;
  const auto end = steady_clock::now() + test::kStateBound;
  while (alike < 3 && steady_clock::now() < end) {
    if (expected != nullptr && last == *expected) break;
    std::this_thread::sleep_for(milliseconds(100));
    test::WindowPicture next = test::TakeWindowPicture(window);
    if (!next.pixels.empty() && next == last) {
      ++alike;
    } else {
      alike = 0;
      last = std::move(next);
    }
  }
  return last;
}

class LocaleWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  LocaleWindowTest()
      : iris_(test::EncodedPicture("png", 9, 7)),
        indigo_(test::EncodedPicture("jpeg", 8, 6)),
        search_(test::kTestSearchPort, Page()) {
    pictures_.ServeBytes("/Iris_LILY.png", iris_, "IMAGE/PNG");
    pictures_.ServeBytes("/INDIGO_ink.jpg", indigo_, "Image/JPEG");
  }

  std::string Page() const {
    return "<html><img src=\"" + pictures_.Url("/Iris_LILY.png") + "\"><a href=\"" + pictures_.Url("/INDIGO_ink.jpg") +
           "\">INDIGO</a></html>";
  }

  // Both pictures under the last part of their address.
  test::Snapshot ExpectedSaved() const { return {{"Iris_LILY.png", {'f', iris_}}, {"INDIGO_ink.jpg", {'f', indigo_}}}; }

  // Starts the program under `locale`, takes its picture, searches and
  // downloads by mouse and ends it with the exit button.
  Outcome RunUnder(const std::string& locale, const test::WindowPicture* expectedStart) {
    Outcome outcome;
    test::TempDir folder;
    test::TempDir errors;
    const std::filesystem::path errorFile = errors.Path() / "stderr";
    search_.ClearHeads();
    const test::LocaleEnvironment environment(locale);
    // Off the window: nothing hovered, no focus following the pointer.
    test::MovePointer({0, 0});
    ProgramProcess program(PIXHARBOR_TESTHOST, {}, errorFile);
    EXPECT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v", program.Pid());
    if (!window) {
      outcome.exitStatus = program.WaitForExit(std::chrono::seconds(1));
      ADD_FAILURE() << "no window under " << locale;
      return outcome;
    }
    outcome.start = SettledPicture(*window, expectedStart);

    const test::ScreenPoint origin = test::WindowOrigin(*window);
    test::StartRunByMouse(
        origin, kSearchWords, [this] { return search_.WaitForHeads(1, test::kStateBound); }, pictures_,
        folder.Folder());
    const auto heads = search_.Heads();
    if (!heads.empty()) outcome.searchHead = heads[0];
    const auto end = steady_clock::now() + test::kStateBound;
    while ((outcome.saved = test::Take(folder.Path())) != ExpectedSaved() && steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(20));
    test::ClickAt(test::Centre(origin, "Image2"));
    outcome.exitStatus = program.WaitForExit();
    outcome.reports = OwnReports(test::ReadFile(errorFile));
    return outcome;
  }

  const std::string iris_, indigo_;
  test::TestServer pictures_{test::Transport::kHttp};
  test::RawRequestServer search_;
};

TEST_P(LocaleWindowTest, StartsSearchesAndDownloadsAsUnderC) {
  const std::string locale = GetParam();
  if (!test::LocaleAvailable(locale))
    GTEST_SKIP() << "the locale " << locale << " is not generated on this machine (scripts/install-deps.sh --test)";

  const Outcome reference = RunUnder(kReferenceLocale, nullptr);
  ASSERT_FALSE(HasFailure()) << "under " << kReferenceLocale;
  ASSERT_FALSE(reference.start.pixels.empty());
  // The typed words went out as typed, in the request line.
  ASSERT_EQ(reference.searchHead.rfind("GET /search?q=Iris+LILY", 0), 0u) << reference.searchHead;
  ASSERT_TRUE(reference.saved == ExpectedSaved()) << "both pictures saved";
  ASSERT_EQ(reference.exitStatus, 0);
  ASSERT_EQ(reference.reports, "");

  const Outcome outcome = RunUnder(locale, &reference.start);
  EXPECT_EQ(outcome.exitStatus, 0) << "134 is an abort";
  if (outcome.start.pixels.empty()) return;
  EXPECT_EQ(test::DifferingPixels(outcome.start, reference.start), 0u) << "pixels of the window at start";
  EXPECT_EQ(outcome.searchHead, reference.searchHead);
  EXPECT_EQ(outcome.saved, reference.saved);
  EXPECT_EQ(outcome.reports, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleWindowTest,
                         ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "tr_TR.UTF-8", "ja_JP.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace pixharbor
