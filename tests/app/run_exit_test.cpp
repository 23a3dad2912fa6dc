// Ending the program during a download run, as a user would with the mouse:
// the run stops between two downloads and the program exits with status 0,
// fetching nothing more.
#include <gtest/gtest.h>

#include "app/form_layout.h"
#include "gtk_fixture.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

namespace pixharbor {
namespace {

constexpr int kPictures = 5;

class RunExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttp);
    std::string page = "<html>";
    for (int i = 0; i < kPictures; ++i) {
      const std::string path = "/slow" + std::to_string(i) + ".png";
      const std::string png = test::EncodedPicture("png", 6, 6 + i);
      pictures_->Handle(path, [this, png](const httplib::Request&, httplib::Response& response) {
        pictures_->Pause(std::chrono::milliseconds(400));
        response.set_content(png, "image/png");
      });
      page += "<img src=\"" + pictures_->Url(path) + "\">";
    }
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    search_->ServeBytes("/search", page, "text/html");
  }

  void StartRun(const test::ScreenPoint& origin) {
    test::StartRunByMouse(origin, *search_, *pictures_, dir_.Folder());
  }

  std::unique_ptr<test::TestServer> pictures_;
  std::unique_ptr<test::TestServer> search_;
  test::TempDir dir_;
};

TEST_F(RunExitTest, TheExitButtonEndsTheRunBetweenTwoDownloads) {
  ProgramProcess program(PIXHARBOR_TESTHOST);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v");
  ASSERT_TRUE(window.has_value());
  const auto origin = test::WindowOrigin(*window);
  StartRun(origin);
  test::ClickAt(test::Centre(origin, "Image2"));  // while the first picture is on its way
  EXPECT_EQ(program.WaitForExit(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pictures_->RequestCount(), 1u) << "nothing is fetched after the exit";
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "slow0.png")) << "the picture in flight is saved";
}

TEST_F(RunExitTest, ClosingTheWindowEndsTheRunAfterTheCurrentAddress) {
  ProgramProcess program(PIXHARBOR_TESTHOST);
  ASSERT_TRUE(program.Started());
  const auto window = test::FindWindow("^Pixharbor v");
  ASSERT_TRUE(window.has_value());
  StartRun(test::WindowOrigin(*window));
  test::SendCloseRequest(*window);
  EXPECT_EQ(program.WaitForExit(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pictures_->RequestCount(), 1u);
}

}  // namespace
}  // namespace pixharbor
