// The window's picture test: Image1 keeps a copy of the last picture no
// larger than a megapixel, only JPEG and PNG files are pictures, and the
// window goes on being served while a long test runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "platform/worker/picture_worker.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

class CheckImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    form_ = std::make_unique<TForm1>();
  }

  std::string Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = dir_.Path() / relative;
    fs::create_directories(path.parent_path());
    test::WriteFile(path, bytes);
    return path.string();
  }

  // The size of the picture Image1 holds; 0 x 0 for none.
  std::pair<int, int> Shown() {
    Glib::RefPtr<Gdk::Pixbuf> shown = form_->Image1.get_pixbuf();
    if (!shown) return {0, 0};
    return {shown->get_width(), shown->get_height()};
  }

  test::TempDir dir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(CheckImageTest, Image1KeepsABoundedCopyOfTheLastPicture) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>";
  struct Case {
    const char* label;
    std::string relative;
    std::string bytes;
    bool picture;
    // Image1 afterwards.
    int width, height;
  };
  const Case cases[] = {
      {"small jpeg: whole", "a.jpg", test::EncodedPicture("jpeg", 30, 20), true, 30, 20},
      {"svg under a name without extension: kept out", "a/.png", svg, false, 30, 20},
      {"gif under jpg: kept out", "b/.jpg", test::TinyGif(), false, 30, 20},
      {"40 MP png: scaled to a megapixel", "large.png", test::FlatPng(8000, 5000), true, 1264, 790},
      {"png cut short: kept out", "cut.png", test::EncodedPicture("png", 30, 20).substr(0, 60), false, 1264, 790},
      {"small png judged by content: whole", "c/.png", test::EncodedPicture("png", 7, 5), true, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(form_->CheckImage(Write(c.relative, c.bytes)), c.picture);
    const auto [width, height] = Shown();
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_LE(static_cast<std::uint64_t>(width) * height, kPicturePreviewPixels);
  }
}

TEST_F(CheckImageTest, TheWindowIsServedWhileAPictureIsTested) {
  form_->show_all();
  ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  test::PumpFor(std::chrono::milliseconds(100));

  // Long enough to decode for a second or more; the window's thread waits
  // for the worker meanwhile.
  const std::string slow = Write("slow.png", test::FlatPng(16000, 16000));
  bool testing = false;
  int turnsDuringTest = 0;
  int drawsDuringTest = 0;
  sigc::connection draws = form_->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (testing) ++drawsDuringTest;
        return false;
      },
      false);
  sigc::connection turns = Glib::signal_timeout().connect(
      [&] {
        if (testing) {
          ++turnsDuringTest;
          form_->queue_draw();
        }
        return true;
      },
      20);
  const auto start = std::chrono::steady_clock::now();
  testing = true;
  EXPECT_TRUE(form_->CheckImage(slow));
  testing = false;
  const auto took = std::chrono::steady_clock::now() - start;
  turns.disconnect();
  draws.disconnect();

  // One turn for each 20 ms of the test would be perfect; a quarter shows
  // the thread was not blocked.
  const auto periods = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 20;
  EXPECT_GE(turnsDuringTest, periods / 4) << "the test took " << periods * 20 << " ms";
  EXPECT_GE(drawsDuringTest, 1);
}

}  // namespace
}  // namespace pixharbor
