// The download run in the real window: progress, the saved-files list, the
// selection, the buttons, and the folder it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "app/Unit1.h"
#include "file_permissions.h"
#include "folder_snapshot.h"
#include "gtk_fixture.h"
#include "killed_leftovers.h"
#include "loop_mount.h"
#include "model_host.h"
#include "platform/files/leftovers.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"

namespace pixharbor {
namespace {

// Every entry of a folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    contents[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file), {}};
  }
  return contents;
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
  // The found list as a search leaves it, for any addresses.
  void ListAddresses(const std::vector<std::string>& addresses) {
    form_->UrlList = addresses;
    form_->ListBox1.Clear();
    for (const auto& address : addresses) form_->ListBox1.AddLine(address);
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
  EXPECT_EQ(form_->Announcement1.Text(), "3 saved, 0 failed") << "told to assistive technology";
}

// A leading "~" is the home folder, as the desktop's location bar reads
// it; the field keeps the user's spelling, with its final "/".
TEST_F(DownloadRunTest, ALeadingTildeIsTheHomeFolder) {
  const std::filesystem::path home = dir_.Path() / "home";
  std::filesystem::create_directories(home);
  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome != nullptr ? savedHome : "";
  setenv("HOME", home.c_str(), 1);
  struct Case {
    const char* typed;
    std::filesystem::path folder;  // where the pictures go
    const char* shown;             // in the field afterwards
  };
  const Case cases[] = {
      {"~/cats", home / "cats", "~/cats/"},
      {"~/cats/kittens/", home / "cats" / "kittens", "~/cats/kittens/"},
      {"~", home, "~/"},
      {"~/", home, "~/"},
  };
  std::filesystem::create_directories(home / "cats");
  ListPictures(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    form_->Edit4.set_text(c.typed);
    form_->Image3Click();
    EXPECT_EQ(form_->OutputFolder, c.folder.string() + "/");
    EXPECT_EQ(form_->Edit4.get_text(), c.shown);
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
  const auto ownBefore = test::EntryNames(ownPath);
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
    EXPECT_EQ(test::EntryNames(ownPath), ownBefore) << "something was written into the program's folder";
  }
}

TEST_F(DownloadRunTest, TheFieldStartsWithThePicturesFolderAndTheFirstClickSavesThere) {
  // The desktop names the pictures folder in the user's folder settings.
  const std::filesystem::path config = dir_.Path() / "config";
  const std::filesystem::path pictures = dir_.Path() / "Bilder";
  std::filesystem::create_directories(config);
  test::WriteFile(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.string() + "\"\n");
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string oldConfig = savedConfig != nullptr ? savedConfig : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  g_reload_user_special_dirs_cache();
  form_ = std::make_unique<TForm1>();
  if (savedConfig != nullptr) {
    setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  g_reload_user_special_dirs_cache();
  form_->show();
  ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
  EXPECT_EQ(form_->Edit4.get_text(), pictures.string() + "/");
  ListPictures(1);
  form_->Image3Click();
  EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{pictures.string() + "/p0.png"});
  EXPECT_TRUE(std::filesystem::exists(pictures / "p0.png"));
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
  EXPECT_EQ(test::EntryNames(folder), (std::set<std::string>{"x_y.png", "a_b.png", "my photo.png"}));
}

TEST_F(DownloadRunTest, AFolderSwappedForALinkHalfwaySendsNoFileElsewhere) {
  // While the third picture is fetched, the output folder is moved away and
  // a link to another folder is put under its name.  The run goes on in
  // the folder it opened; the other folder stays empty.  exFAT has no
  // links: there the name typed is a link (on the ordinary file system)
  // to the folder on exFAT, and that link is turned to the other folder.
  std::unique_ptr<test::LoopMount> exfat;
  struct Case {
    const char* label;
    bool onExfat;
  };
  for (const Case c : {Case{"ordinary file system", false}, Case{"exFAT", true}}) {
    SCOPED_TRACE(c.label);
    test::TempDir base;
    std::filesystem::path root = base.Path();
    if (c.onExfat) {
      exfat = std::make_unique<test::LoopMount>(test::ForeignFileSystem::kExfat, 16u << 20);
      if (!exfat->Mounted()) {
        std::printf("exFAT case skipped: %s\n", exfat->WhyNot().c_str());
        continue;
      }
      root = exfat->Path();
    }
    const auto typed = base.Path() / "out";
    const auto real = root / "out";
    const auto moved = root / "moved";
    const auto other = root / "other";
    std::filesystem::create_directory(other);
    if (c.onExfat) {
      std::filesystem::create_directory(real);
      std::filesystem::create_directory_symlink(real, typed);
    }
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
      const std::string path = "/swap" + std::to_string(i) + ".png";
      const std::string body = test::EncodedPicture("png", 4 + i, 4);
      if (i == 2) {
        server_->Handle(path, [=](const httplib::Request&, httplib::Response& response) {
          std::filesystem::rename(real, moved);
          std::filesystem::remove(typed);
          std::filesystem::create_directory_symlink(other, typed);
          response.set_content(body, "image/png");
        });
      } else {
        server_->ServeBytes(path, body, "image/png");
      }
      paths.push_back(path);
    }
    List(paths);
    form_->Edit4.set_text(typed.string());
    form_->Image3Click();
    ASSERT_TRUE(std::filesystem::is_symlink(typed)) << "the folder was not swapped";
    EXPECT_EQ(test::EntryNames(other), std::set<std::string>{});
    EXPECT_EQ(test::EntryNames(moved), (std::set<std::string>{"swap0.png", "swap1.png", "swap2.png", "swap3.png"}));
    // The saved paths are shown as the folder was typed.
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) shown.push_back(typed.string() + "/swap" + std::to_string(i) + ".png");
    EXPECT_EQ(form_->ListBox2.Lines(), shown);
    ExpectButtonsEnabled();
    exfat.reset();
  }
}

TEST_F(DownloadRunTest, ARunStartsByRemovingWhatAKilledProgramLeftInItsFolder) {
  // Receive files a killed program left, in this folder and another; and
  // files of the user's that merely look like ours.
  const test::StateSandbox state;
  ListPictures(1);
  const auto folder = dir_.Path() / "out";
  const auto other = dir_.Path() / "other";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(other);
  ASSERT_TRUE(test::LeaveReceiveFiles(folder, 1, 2));
  ASSERT_TRUE(test::LeaveReceiveFiles(other, 1, 1));
  test::WriteFile(folder / ".pixharbor-Dead01.part", std::string(100000, 'x'));
  test::WriteFile(folder / ".pixharbor-Dead01.part.txt", "the user's");
  form_->Edit4.set_text(folder.string());
  form_->Image3Click();
  // The removal goes on beside the run.
  ASSERT_NE(form_->LeftoverRemoval(), nullptr);
  ASSERT_TRUE(test::PumpUntil([&] { return form_->LeftoverRemoval()->Finished(); }));
  EXPECT_EQ(test::EntryNames(folder),
            (std::set<std::string>{"p0.png", ".pixharbor-Dead01.part", ".pixharbor-Dead01.part.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(other));
  EXPECT_TRUE(state.Ledgers().empty());
}

TEST_F(DownloadRunTest, AnEmptyListOnlySwitchesTheButtons) {
  List({});
  form_->ListBox2.AddLine("old");
  form_->SetProgressPosition(70);
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  EXPECT_EQ(form_->Edit4.get_text(), dir_.Folder());
  EXPECT_EQ(form_->OutputFolder, dir_.Folder());
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  EXPECT_EQ(form_->ProgressPosition(), 0);
  ExpectButtonsEnabled();
  EXPECT_EQ(form_->Announcement1.Text(), "0 saved, 0 failed");
}

// A run that cannot save anywhere fetches nothing and says why beside the
// folder field: the icon's tooltip and the field's description for screen
// readers.  The mark goes at the next click.
TEST_F(DownloadRunTest, ARefusedRunFetchesNothingAndSaysWhyBesideTheField) {
  namespace fs = std::filesystem;
  ListPictures(2);
  form_->ListBox2.AddLine("kept");
  const std::string own = PIXHARBOR_TEST_PROGRAM_FOLDER "/";
  const fs::path file = dir_.Path() / "a-file";
  test::WriteFile(file, "not a folder");
  const fs::path closed = dir_.Path() / "closed";
  fs::create_directory(closed);
  std::unique_ptr<test::LoopMount> readOnly =
      std::make_unique<test::LoopMount>(test::ForeignFileSystem::kExfat, 16u << 20);
  if (readOnly->Mounted() && !readOnly->Remount(true)) readOnly.reset();
  struct Case {
    const char* label;
    std::string typed;
    std::string reason;
    bool withoutRootsOverrides = false;
  };
  const std::string missing = (dir_.Path() / "missing" / "out").string();
  std::vector<Case> cases = {
      {"the program's own folder", own, "not saving into the program's own folder " + own},
      {"an empty field", "", "no output folder: type the folder to save into"},
      {"a missing parent", missing,
       "cannot make the folder " + missing + "/: the folder " + dir_.Folder() + "missing/ does not exist"},
      {"a file in the way", file.string(), "cannot open the folder " + file.string() + "/: it is not a folder"},
      {"a file as the parent", (file / "out").string(),
       "cannot make the folder " + (file / "out").string() + "/: a part of " + file.string() + "/ is not a folder"},
  };
  if (readOnly && readOnly->Mounted()) {
    const std::string onDisk = (readOnly->Path() / "out").string();
    cases.push_back({"a read-only disk", onDisk, "cannot make the folder " + onDisk + "/: the disk is read-only"});
  } else {
    std::printf("read-only disk case skipped: no exFAT image could be mounted\n");
  }
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string inClosed = (closed / "out").string();
  cases.push_back(
      {"no permission", inClosed,
       "cannot make the folder " + inClosed + "/: no permission to make folders in " + closed.string() + "/", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.withoutRootsOverrides && !test::DropFilePermissionOverrides()) {
      std::printf("%s case skipped: root's permission overrides cannot be dropped\n", c.label);
      continue;
    }
    form_->Edit4.set_text(c.typed);
    form_->Image3Click();
    EXPECT_EQ(server_->RequestCount(), 0u);
    EXPECT_EQ(form_->Edit4.get_text(), c.typed);
    EXPECT_EQ(form_->ListBox2.Lines(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(positions_.empty());
    EXPECT_TRUE(form_->Image3.Enabled());
    EXPECT_EQ(form_->Edit4.get_icon_name(Gtk::ENTRY_ICON_SECONDARY), "dialog-warning-symbolic");
    EXPECT_EQ(form_->Edit4.get_icon_tooltip_text(Gtk::ENTRY_ICON_SECONDARY), c.reason);
    EXPECT_EQ(form_->Edit4.get_accessible()->get_description(), c.reason);
  }
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir_.Path() / "missing"));
  // The next click that starts a run takes the mark away.
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  EXPECT_EQ(form_->Edit4.get_icon_name(Gtk::ENTRY_ICON_SECONDARY), "");
  EXPECT_EQ(form_->Edit4.get_accessible()->get_description(), "");
  EXPECT_EQ(form_->ListBox2.Count(), 2u);
  EXPECT_EQ(form_->Announcement1.Text(), "2 saved, 0 failed");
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
  EXPECT_EQ(form_->Announcement1.Text(), "1 saved, 1 failed");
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

TEST_F(DownloadRunTest, ARunAgainAddsNoCopyOfAPictureItSavedUnderANumber) {
  // The user's own p0.png and p1.png take the names: the pictures need a
  // number, the first run gives them one.
  ListPictures(3);
  test::WriteFile(dir_.Path() / "p0.png", "the user's own");
  test::WriteFile(dir_.Path() / "p1.png", "the user's own too");
  test::WriteFile(dir_.Path() / "0001p1.png", "taken as well");
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  const auto afterFirst = FolderContents(dir_.Path());
  const std::vector<std::string> listed{dir_.Folder() + "0001p0.png", dir_.Folder() + "0002p1.png",
                                        dir_.Folder() + "p2.png"};
  ASSERT_EQ(form_->ListBox2.Lines(), listed);
  form_->Image3Click();
  EXPECT_EQ(server_->RequestCount(), 6u);
  EXPECT_EQ(FolderContents(dir_.Path()), afterFirst);
  EXPECT_EQ(form_->ListBox2.Lines(), listed) << "each listed as saved";
}

TEST_F(DownloadRunTest, ClosingTheWindowStopsTheRunAfterTheCurrentAddress) {
  ListPictures(3);
  form_->Edit4.set_text(dir_.Folder());
  Glib::signal_idle().connect_once([&] { form_->close(); });
  form_->Image3Click();
  EXPECT_FALSE(form_->get_visible());
  EXPECT_FALSE(form_->RunActive());
  // The close came at the first processing of events, after the first
  // picture was saved and before it was listed.
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  // The pictures fetched ahead go with their temporary files.
  EXPECT_EQ(test::EntryNames(dir_.Path()), std::set<std::string>{"p0.png"}) << "what was saved stays, and only that";
}

TEST_F(DownloadRunTest, APressOnExitDuringADownloadStopsTheRunBeforeTheNextAddress) {
  // Each picture a byte every 500 ms: the first is still on its way when
  // the first mouse button goes down on the exit button (and stays down, so
  // that no click ends the test's process).  Six pictures of one host: four
  // are under way at once, and a fifth would go out only once one of them
  // ended.
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back("/t" + std::to_string(i) + ".png");
    server_->ServeTrickle(paths.back(), test::EncodedPicture("png", 4 + i, 4), std::chrono::milliseconds(500),
                          "image/png");
  }
  List(paths);
  form_->Edit4.set_text(dir_.Folder());
  Glib::signal_timeout().connect(
      [&] {
        if (server_->RequestCount() < 4) return true;
        GdkEvent* press = test::ButtonEvent(form_->Image2, GDK_BUTTON_PRESS, 1);
        gdk_event_put(press);
        gdk_event_free(press);
        return false;
      },
      20);
  const auto start = std::chrono::steady_clock::now();
  form_->Image3Click();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  test::PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(server_->RequestCount(), 4u) << "no further address";
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "the picture in flight is not kept";
  EXPECT_EQ(form_->ListBox2.Count(), 0u);
  EXPECT_FALSE(form_->RunActive());
  ExpectButtonsEnabled();
}

// What a run leaves that a user can see, with the folder's own path taken
// out of the saved-files list.
struct RunOutcome {
  std::vector<std::string> saved;
  std::optional<std::size_t> selected;
  std::vector<int> positions;
  std::map<std::string, std::string> folder;
  // Image1: width, height and pixels of the last picture tested.
  std::string image1;
  bool operator==(const RunOutcome&) const = default;
};

std::string PictureOf(const Gtk::Image& image) {
  const Glib::RefPtr<const Gdk::Pixbuf> picture = const_cast<Gtk::Image&>(image).get_pixbuf();
  if (!picture) return {};
  const GdkPixbuf* pixbuf = picture->gobj();
  return std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" + std::to_string(gdk_pixbuf_get_height(pixbuf)) + ":" +
         std::string(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pixbuf)), gdk_pixbuf_get_byte_length(pixbuf));
}

std::ostream& operator<<(std::ostream& out, const RunOutcome& outcome) {
  out << "saved:";
  for (const auto& line : outcome.saved) out << " " << line;
  out << "; selected: " << (outcome.selected ? std::to_string(*outcome.selected) : "none") << "; positions:";
  for (int position : outcome.positions) out << " " << position;
  out << "; folder:";
  for (const auto& [name, bytes] : outcome.folder) out << " " << name << " (" << bytes.size() << " bytes)";
  out << "; Image1: " << outcome.image1.substr(0, outcome.image1.find(':'));
  return out;
}

TEST_F(DownloadRunTest, FetchedAheadInAnyOrderTheRunEndsAsOneAddressAtATime) {
  // Three far-away hosts.  Each address answers after its own delay, so
  // that fetched ahead the later ones arrive first, and their pictures are
  // tested as they arrive, several at once.
  enum Body { kPicture, kNotFound, kHtml, kRefused };
  struct Entry {
    int host;
    std::string path;
    Body body;
    int delayMs;
    int seed = 0;  // which picture
  };
  struct Case {
    const char* name;
    std::vector<Entry> list;
  };
  const Case cases[] = {
      {"later addresses first, one very late",
       {{0, "/a0.png", kPicture, 420, 1},
        {1, "/a1.png", kPicture, 360, 2},
        {2, "/a2.png", kPicture, 900, 3},
        {0, "/a3.png", kPicture, 240, 4},
        {1, "/a4.png", kPicture, 180, 5},
        {2, "/a5.png", kPicture, 120, 6},
        {0, "/a6.png", kPicture, 60, 7},
        {1, "/a7.png", kPicture, 0, 8}}},
      {"a name clash between two addresses fetched ahead, and repeats",
       {{0, "/x/same.png", kPicture, 400, 1},
        {1, "/y/same.png", kPicture, 0, 2},
        {2, "/z/same.png", kPicture, 200, 1},
        {1, "/y/same.png", kPicture, 0, 2},
        {0, "/x/same.png", kPicture, 400, 1},
        {2, "/w/same.png", kPicture, 100, 3}}},
      {"a failing address between two good ones",
       {{0, "/g1.png", kPicture, 300, 1},
        {1, "/missing.png", kNotFound, 0},
        {2, "/g2.png", kPicture, 0, 2},
        {0, "/page.png", kHtml, 0},
        {1, "/g3.png", kPicture, 150, 3},
        {2, "/refused.png", kRefused, 0},
        {0, "/g4.png", kPicture, 0, 4}}},
      {"a picture without an extension, one under a foreign one, and a last picture that comes first",
       {{0, "/first.png", kPicture, 500, 1},
        {1, "/no-extension", kPicture, 300, 2},
        {2, "/photo.gif", kPicture, 0, 3},
        {0, "/late.png", kPicture, 400, 4},
        {1, "/last.png", kPicture, 0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<test::ModelHost>> hosts;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
      hosts.push_back(std::make_unique<test::ModelHost>(address));
    std::vector<std::string> addresses;
    std::map<int, std::size_t> perHost;
    for (const Entry& entry : c.list) {
      test::ModelHost& host = *hosts[static_cast<std::size_t>(entry.host)];
      const std::chrono::milliseconds delay(entry.delayMs);
      switch (entry.body) {
        case kPicture:
          host.Serve(entry.path, test::EncodedPicture("png", 8, 8, entry.seed), delay);
          break;
        case kNotFound:
          host.Serve(entry.path, "<html>Not found</html>", delay, 404);
          break;
        case kHtml:
          host.Serve(entry.path, "<html>a page, not a picture</html>", delay);
          break;
        case kRefused:
          break;
      }
      // Port 1 of the loopback: nobody listens there.
      addresses.push_back(entry.body == kRefused ? "http://127.0.0.1:1" + entry.path : host.Url(entry.path));
      if (entry.body != kRefused) ++perHost[entry.host];
    }

    auto run = [&](const std::string& name, std::size_t transfers, std::size_t pictureTests) {
      const std::filesystem::path folder = dir_.Path() / (std::string(c.name).substr(0, 8) + name);
      ListAddresses(addresses);
      form_->Edit4.set_text(folder.string());
      form_->RunFetchBounds.transfers = transfers;
      form_->RunFetchBounds.pictureTests = pictureTests;
      form_->SetProgressPosition(0);
      form_->Image1.clear();
      positions_.clear();
      shown_ = 0;
      form_->Image3Click();
      RunOutcome outcome;
      for (const std::string& line : form_->ListBox2.Lines())
        outcome.saved.push_back(line.substr(folder.string().size()));
      outcome.selected = form_->ListBox1.Selected();
      outcome.positions = positions_;
      outcome.folder = FolderContents(folder);
      outcome.image1 = PictureOf(form_->Image1);
      return outcome;
    };
    const std::size_t verdictsBefore = form_->VerdictsTakenAhead();
    const RunOutcome oneAtATime = run("-single", 1, 1);
    EXPECT_EQ(form_->VerdictsTakenAhead(), verdictsBefore) << "one at a time, nothing is tested ahead";
    for (std::size_t h = 0; h < hosts.size(); ++h)
      EXPECT_EQ(hosts[h]->Requests().size(), perHost[static_cast<int>(h)]) << "host " << h << ", one at a time";
    const RunOutcome ahead = run("-ahead", FetchAheadBounds{}.transfers, 3);
    EXPECT_EQ(ahead, oneAtATime);
    EXPECT_FALSE(ahead.saved.empty());
    EXPECT_FALSE(ahead.image1.empty());
    EXPECT_GT(form_->VerdictsTakenAhead(), verdictsBefore) << "pictures were tested ahead of their turn";
    for (std::size_t h = 0; h < hosts.size(); ++h)
      EXPECT_EQ(hosts[h]->Requests().size(), 2 * perHost[static_cast<int>(h)])
          << "host " << h << ": every place of the list is fetched once, repeats too";
  }
}

TEST_F(DownloadRunTest, AHostThatDoesNotAnswerHoldsUpOnlyItsOwnAddress) {
  // A host that takes the request and sends nothing, in the middle of the
  // list: every address behind it is asked for while it still holds its
  // answer.
  test::ModelHost live("127.0.0.2");
  test::ModelHost dead("127.0.0.3");
  dead.Serve("/dead.png", test::EncodedPicture("png", 9, 9, 1));
  dead.Hold("/dead.png");
  std::vector<std::string> addresses;
  constexpr int kLive = 20;
  for (int i = 0; i < kLive; ++i) {
    const std::string path = "/live" + std::to_string(i) + ".png";
    live.Serve(path, test::EncodedPicture("png", 8, 8, i), std::chrono::milliseconds(20));
    addresses.push_back(live.Url(path));
    if (i == 2) addresses.push_back(dead.Url("/dead.png"));
  }
  ListAddresses(addresses);
  form_->Edit4.set_text(dir_.Folder());

  std::size_t liveRequestsWhileHeld = 0;
  const auto start = std::chrono::steady_clock::now();
  Glib::signal_timeout().connect(
      [&] {
        // Generous for a loaded machine, and still far below the bound of
        // 30 s without an answer.
        const bool allAsked = live.Requests().size() >= kLive;
        if (!allAsked && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) return true;
        liveRequestsWhileHeld = live.Requests().size();
        dead.Release("/dead.png");
        return false;
      },
      20);
  form_->Image3Click();
  EXPECT_EQ(liveRequestsWhileHeld, static_cast<std::size_t>(kLive))
      << "the addresses behind the silent host were asked for while it held its answer";
  ASSERT_EQ(form_->ListBox2.Count(), static_cast<std::size_t>(kLive) + 1);
  EXPECT_EQ(form_->ListBox2.Lines()[3], dir_.Folder() + "dead.png") << "still saved at its own turn";
  EXPECT_EQ(form_->ListBox2.Lines()[4], dir_.Folder() + "live3.png");
}

TEST_F(DownloadRunTest, NoHostSeesMoreConnectionsAtOnceThanTheBound) {
  // Three hosts of twelve pictures each, listed host after host, so that
  // the next addresses are mostly of the same host.  The hosts count the
  // connections each holds open, and together the requests they have not
  // answered yet.
  test::ModelHost::SharedCount all;
  std::vector<std::unique_ptr<test::ModelHost>> hosts;
  std::vector<std::string> addresses;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    hosts.push_back(std::make_unique<test::ModelHost>(address));
    hosts.back()->ShareCount(&all);
    for (int i = 0; i < 12; ++i) {
      const std::string path = "/c" + std::to_string(i) + ".png";
      hosts.back()->Serve(path, test::EncodedPicture("png", 8, 8, i), std::chrono::milliseconds(60));
      addresses.push_back(hosts.back()->Url(path));
    }
  }
  ListAddresses(addresses);
  form_->Edit4.set_text(dir_.Folder());
  form_->Image3Click();
  EXPECT_EQ(form_->ListBox2.Count(), addresses.size());
  const FetchAheadBounds bounds;
  std::size_t most = 0;
  for (const auto& host : hosts) {
    EXPECT_LE(host->MostConnectionsAtOnce(), bounds.perHost) << host->ConnectionsAccepted() << " accepted";
    most = std::max(most, host->MostConnectionsAtOnce());
  }
  EXPECT_GE(most, 2u) << "the requests went ahead";
  EXPECT_LE(all.most.load(), bounds.transfers) << "requests waiting for their answer at once";
}

}  // namespace
}  // namespace pixharbor
