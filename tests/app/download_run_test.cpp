// The download run in the real window: progress, the saved-files list, the
// selection, the buttons, and the folder it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "loop_mount.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor {
namespace {

std::set<std::string> EntryNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class DownloadRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    server_ = std::make_unique<test::TestServer>(test::Transport::kHttps);
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
    // Every position the bar moves to, in order.
    form_->ProgressBar1.property_fraction().signal_changed().connect([this] {
      const int position = form_->ProgressPosition();
      if (position != shown_) positions_.push_back(position);
      shown_ = position;
    });
  }

  // The found list as a search leaves it: UrlList and ListBox1 in step, the
  // download button enabled.
  void List(const std::vector<std::string>& paths) {
    form_->UrlList.clear();
    form_->ListBox1.Clear();
    for (const auto& path : paths) {
      form_->UrlList.push_back(server_->Url(path));
      form_->ListBox1.AddLine(server_->Url(path));
    }
    form_->Image3.SetEnabled(true);
    form_->Image3.SetPicture(form_->ImageList1, kIconDownload);
  }
  // Serves /p0.png ... as distinct small pictures and lists them.
  void ListPictures(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".png";
      server_->ServeBytes(path, test::EncodedPicture("png", 4 + i, 4), "image/png");
      paths.push_back(path);
    }
    List(paths);
  }
  void ExpectButtonsEnabled() {
    EXPECT_TRUE(form_->Image3.Enabled());
    EXPECT_TRUE(form_->Image4.Enabled());
    EXPECT_TRUE(form_->Image5.Enabled());
    EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownload);
    EXPECT_EQ(form_->Image4.PictureIndex(), kIconSearch);
    EXPECT_EQ(form_->Image5.PictureIndex(), kIconClear);
  }

  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
  std::vector<int> positions_;
  int shown_ = 0;
};

TEST_F(DownloadRunTest, SavesEveryPictureAndAdvancesTheBar) {
  ListPictures(3);
  const std::string folder = (dir_.Path() / "out").string();
  form_->Edit4.set_text(folder);  // no final "/": the run adds it

  bool checkedDuringRun = false;
  Glib::signal_idle().connect_once([&] {
    // The first event-processing point of the run.
    checkedDuringRun = true;
    EXPECT_FALSE(form_->Image3.Enabled());
    EXPECT_FALSE(form_->Image4.Enabled());
    EXPECT_FALSE(form_->Image5.Enabled());
    EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownloadGrey);
    EXPECT_EQ(form_->Image4.PictureIndex(), kIconSearchGrey);
    EXPECT_EQ(form_->Image5.PictureIndex(), kIconClearGrey);
    EXPECT_TRUE(form_->RunActive());
  });
  form_->Image3Click();

  EXPECT_TRUE(checkedDuringRun);
  EXPECT_EQ(form_->Edit4.get_text(), folder + "/");
  EXPECT_EQ(form_->OutputFolder, folder + "/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(form_->ListBox2.Lines(),
            (std::vector<std::string>{folder + "/p0.png", folder + "/p1.png", folder + "/p2.png"}));
  EXPECT_EQ(positions_, (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(form_->ListBox1.Selected(), std::optional<std::size_t>(2));
  EXPECT_TRUE(form_->DownloadOk);
  ExpectButtonsEnabled();
  EXPECT_FALSE(form_->RunActive());
  EXPECT_EQ(form_->DownloadClient, nullptr) << "the client lives for one download";
}

// A leading "~" is the home folder, as the desktop's location bar reads
// it; the field then shows the folder the run used.
TEST_F(DownloadRunTest, ALeadingTildeIsTheHomeFolder) {
  const std::filesystem::path home = dir_.Path() / "home";
  std::filesystem::create_directories(home);
  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome != nullptr ? savedHome : "";
  setenv("HOME", home.c_str(), 1);
  struct Case {
    const char* typed;
    std::filesystem::path folder;  // where the pictures go
  };
  const Case cases[] = {
      {"~/cats", home / "cats"},
      {"~/cats/kittens/", home / "cats" / "kittens"},
      {"~", home},
      {"~/", home},
  };
  std::filesystem::create_directories(home / "cats");
  ListPictures(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form_->Edit4.set_text(c.typed);
    form_->Image3Click();
    EXPECT_EQ(form_->OutputFolder, c.folder.string() + "/");
    EXPECT_EQ(form_->Edit4.get_text(), c.folder.string() + "/");
    EXPECT_TRUE(std::filesystem::exists(c.folder / "p0.png"));
    std::filesystem::remove(c.folder / "p0.png");
  }
  // A "~" that is not followed by "/" names a folder of that name, as the
  // shell's "~user" would be someone else's home.
  const std::filesystem::path startFolder = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  form_->Edit4.set_text("~cats");
  form_->Image3Click();
  EXPECT_EQ(form_->OutputFolder, "~cats/");
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "~cats" / "p0.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "~"));
  std::filesystem::current_path(startFolder);
  if (savedHome != nullptr) {
    setenv("HOME", oldHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(DownloadRunTest, EighteenAddressesShowFortyNineAfterTheNinth) {
  ListPictures(18);
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  // The extended-precision total stays just under the whole numbers: 49
  // after the ninth, 99 after the eighteenth, which the last address then
  // sets to 100.
  ASSERT_EQ(positions_.size(), 19u);
  EXPECT_EQ(positions_[0], 5);
  EXPECT_EQ(positions_[8], 49);
  EXPECT_EQ(positions_[16], 94);
  EXPECT_EQ(positions_[17], 99);
  EXPECT_EQ(positions_[18], 100);
  EXPECT_EQ(form_->ListBox2.Count(), 18u);
}

TEST_F(DownloadRunTest, TheProgramsOwnFolderIsRefusedHoweverItIsSpelt) {
  namespace fs = std::filesystem;
  ListPictures(1);
  form_->ListBox2.AddLine("kept");
  // The folder this test program was built into, as the build knows it.
  const std::string own = PIXHARBOR_TEST_PROGRAM_FOLDER "/";
  const fs::path ownPath = fs::path(own).parent_path();
  const std::string parent = ownPath.parent_path().string();
  const std::string base = ownPath.filename().string();
  fs::create_directory_symlink(ownPath, dir_.Path() / "link");
  const auto ownBefore = EntryNames(ownPath);
  const fs::path startFolder = fs::current_path();

  struct Case {
    const char* label;
    std::string text;
    std::string currentFolder;  // the process's current folder meanwhile, when set
  };
  const Case cases[] = {
      {"exact", own, ""},
      {"without the final /", own.substr(0, own.size() - 1), ""},
      {"./ at the end", own + "./", ""},
      {"// at the end", own + "/", ""},
      {"// inside", parent + "//" + base + "/", ""},
      {"through a symbolic link", (dir_.Path() / "link").string(), ""},
      {"through a symbolic link, with /", (dir_.Path() / "link").string() + "/", ""},
      {".. segments", own + "../" + base + "/", ""},
      {"relative to the current folder", base, parent},
      {". as the current folder", ".", own},
      {"relative with ..", "../" + base, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.currentFolder.empty()) fs::current_path(c.currentFolder);
    form_->Edit4.set_text(c.text);
    form_->Image3Click();
    fs::current_path(startFolder);
    EXPECT_EQ(form_->Edit4.get_text(), c.text);
    EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(form_->Image3.Enabled());
    EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownload);
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_TRUE(positions_.empty());
    EXPECT_EQ(EntryNames(ownPath), ownBefore) << "something was written into the program's folder";
  }
}

TEST_F(DownloadRunTest, AFolderMadeByTheRunIsNotTheProgramsOwn) {
  // A folder that does not exist yet is nobody's, even beside the program:
  // the run makes it and saves into it.
  ListPictures(1);
  const std::string own = PIXHARBOR_TEST_PROGRAM_FOLDER "/";
  const std::filesystem::path made = std::filesystem::path(own) / "run-made-folder";
  std::filesystem::remove_all(made);
  form_->Edit4.set_text(made.string());
  form_->Image3Click();
  EXPECT_EQ(form_->Edit4.get_text(), made.string() + "/");
  EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{made.string() + "/p0.png"});
  std::filesystem::remove_all(made);
}

TEST_F(DownloadRunTest, OnExfatTheSavedNamesAreListed) {
  // A USB stick: exFAT refuses ":" and "|", which the pictures are saved
  // without; other names stay as they are.
  test::LoopMount exfat(test::ForeignFileSystem::kExfat, 16u << 20);
  if (!exfat.Mounted()) GTEST_SKIP() << exfat.WhyNot();
  server_->ServeBytes("/x:y.png", test::EncodedPicture("png", 8, 8), "image/png");
  server_->ServeBytes("/a|b.png", test::EncodedPicture("png", 9, 8), "image/png");
  server_->ServeBytes("/my photo.png", test::EncodedPicture("png", 10, 8), "image/png");
  List({"/x:y.png", "/a|b.png", "/my photo.png"});
  const std::string folder = (exfat.Path() / "pictures").string();
  form_->Edit4.set_text(folder);
  form_->Image3Click();
  EXPECT_EQ(form_->Edit4.get_text(), folder + "/");
  EXPECT_EQ(form_->ListBox2.Lines(),
            (std::vector<std::string>{folder + "/x_y.png", folder + "/a_b.png", folder + "/my photo.png"}));
  EXPECT_EQ(EntryNames(folder), (std::set<std::string>{"x_y.png", "a_b.png", "my photo.png"}));
}

TEST_F(DownloadRunTest, AnEmptyListOnlySwitchesTheButtons) {
  List({});
  form_->ListBox2.AddLine("old");
  form_->SetProgressPosition(70);
  form_->Edit4.set_text("");
  form_->Image3Click();
  EXPECT_EQ(form_->Edit4.get_text(), "/");
  EXPECT_EQ(form_->OutputFolder, "/");
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  EXPECT_EQ(form_->ProgressPosition(), 0);
  ExpectButtonsEnabled();
}

TEST_F(DownloadRunTest, AMissingParentSavesNothingAndTheBarStillReachesTheEnd) {
  ListPictures(2);
  const auto folder = dir_.Path() / "missing" / "out";
  form_->Edit4.set_text(folder.string());
  form_->Image3Click();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "missing"));
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  EXPECT_EQ(form_->ProgressPosition(), 100);
  EXPECT_FALSE(form_->ListBox1.Selected().has_value());
  ExpectButtonsEnabled();
}

TEST_F(DownloadRunTest, AFailureAfterASuccessKeepsTheSelection) {
  server_->ServeBytes("/a.png", test::EncodedPicture("png", 8, 8), "image/png");
  server_->ServeBytes("/b.png", "<html>Not found</html>", "text/html", 404);
  List({"/a.png", "/b.png"});
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{dir_.Folder() + "a.png"});
  EXPECT_EQ(form_->ListBox1.Selected(), std::optional<std::size_t>(0));
  EXPECT_FALSE(form_->DownloadOk);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "b.png"));
  EXPECT_EQ(positions_, (std::vector<int>{50, 100}));
}

TEST_F(DownloadRunTest, ARunCanBeStartedAgainAtOnce) {
  ListPictures(2);
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  const auto first = form_->ListBox2.Lines();
  ASSERT_EQ(first.size(), 2u);
  form_->Image3Click();
  EXPECT_EQ(server_->RequestCount(), 4u) << "every address is fetched again";
  // The same pictures are there already, byte for byte: they are kept, not
  // numbered again, and listed once each.
  EXPECT_EQ(form_->ListBox2.Lines(), first);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

TEST_F(DownloadRunTest, ClosingTheWindowStopsTheRunAfterTheCurrentAddress) {
  ListPictures(3);
  form_->Edit4.set_text(dir_.Folder());
  Glib::signal_idle().connect_once([&] { form_->close(); });
  form_->Image3Click();
  EXPECT_EQ(server_->RequestCount(), 1u);
  EXPECT_FALSE(form_->get_visible());
  EXPECT_FALSE(form_->RunActive());
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "p0.png")) << "what was saved stays";
}

TEST_F(DownloadRunTest, APressOnExitDuringADownloadStopsTheRunBeforeTheNextAddress) {
  // Each picture a byte every 500 ms: the first is still on its way when
  // the first mouse button goes down on the exit button (and stays down, so
  // that no click ends the test's process).
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back("/t" + std::to_string(i) + ".png");
    server_->ServeTrickle(paths.back(), test::EncodedPicture("png", 4 + i, 4), std::chrono::milliseconds(500),
                          "image/png");
  }
  List(paths);
  form_->Edit4.set_text(dir_.Folder());
  Glib::signal_timeout().connect_once(
      [&] {
        GdkEvent* press = test::ButtonEvent(form_->Image2, GDK_BUTTON_PRESS, 1);
        gdk_event_put(press);
        gdk_event_free(press);
      },
      300);
  const auto start = std::chrono::steady_clock::now();
  form_->Image3Click();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(server_->RequestCount(), 1u) << "no further address";
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "the picture in flight is not kept";
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  EXPECT_FALSE(form_->RunActive());
  ExpectButtonsEnabled();
}

}  // namespace
}  // namespace pixharbor
