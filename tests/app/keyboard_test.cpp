// The window driven by the keyboard alone, through the X server as a user
// types (XTEST): the keyboard order, Space and Enter on the picture
// buttons, Enter in the output folder field, Ctrl+Q and Ctrl+W, and a whole
// search, download and exit without the mouse.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "gtk_fixture.h"
#include "platform/ui/open_document.h"
#include "program_process.h"
#include "stalled_share.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

// Xlib comes after the gtkmm headers: its macros clash with theirs.
#include "focused_window.h"

namespace pixharbor {
namespace {

using test::PressKeys;
using test::PumpUntil;

class KeyboardTest : public test::FocusedWindowTest<TForm1> {
 protected:
  void SetUp() override {
    FocusedWindowTest::SetUp();
    SetOpenDocumentHandler([this](const std::string& path) { opened_.push_back(path); });
  }
  void TearDown() override {
    SetOpenDocumentHandler({});
    FocusedWindowTest::TearDown();
  }

  std::map<std::string, Gtk::Widget*> Named() {
    TForm1& f = *form_;
    return {{"ListBox1", &f.ListBox1},
            {"Memo1", &f.Memo1},
            {"ListBox2", &f.ListBox2},
            {"Edit1", &f.Edit1},
            {"ComboBox1", &f.ComboBox1},
            {"RadioButton1", &f.RadioButton1},
            {"RadioButton2", &f.RadioButton2},
            {"Edit2", &f.Edit2},
            {"Edit3", &f.Edit3},
            {"RadioButton3", &f.RadioButton3},
            {"Edit4", &f.Edit4},
            {"RadioButton4", &f.RadioButton4},
            {"ProgressBar1", &f.ProgressBar1},
            {"Edit5", &f.Edit5},
            {"RadioButton5", &f.RadioButton5},
            {"RadioButton6", &f.RadioButton6},
            {"Edit6", &f.Edit6},
            {"CheckBox1", &f.CheckBox1},
            {"Image4", &f.Image4},
            {"Image5", &f.Image5},
            {"Image6", &f.Image6},
            {"Image3", &f.Image3},
            {"Image2", &f.Image2},
            {"Label1", &f.Label1},
            {"GroupBox1", &f.GroupBox1}};
  }

  // The control that holds the keyboard focus (the focus may sit in a part
  // of it, such as a list's view or a combo box's button), or "".
  std::string FocusedControl() {
    Gtk::Widget* focus = form_->get_focus();
    if (focus == nullptr) return "";
    for (const auto& [name, widget] : Named())
      if (focus == widget || focus->is_ancestor(*widget)) return name;
    return "(" + std::string(G_OBJECT_TYPE_NAME(focus->gobj())) + ")";
  }

  // Presses the key, then Shift (which nothing acts on) and waits for its
  // release to arrive: every event of the key has been handled by then.
  void PressAndSettle(const std::string& key) {
    bool shiftSeen = false;
    auto watch = form_->signal_key_release_event().connect(
        [&](GdkEventKey* event) {
          if (event->keyval == GDK_KEY_Shift_L) shiftSeen = true;
          return false;
        },
        false);
    PressKeys(key);
    PressKeys("shift");
    EXPECT_TRUE(PumpUntil([&] { return shiftSeen; }, std::chrono::seconds(10))) << key;
    watch.disconnect();
  }

  std::vector<std::string> opened_;
};

TEST_F(KeyboardTest, FocusStartsInTheIncludeFieldAndTabGoesRoundInOrder) {
  EXPECT_EQ(FocusedControl(), "Edit1");
  // The order of the controls as designed, of each radio group only the
  // checked button, then the picture buttons as they stand: the column
  // beside the search fields from the top, then download and exit.  The
  // progress bar takes no focus.
  const std::vector<std::string> expected{"ComboBox1",    "Edit2",  "Edit3",     "RadioButton3", "Edit4",    "Edit5",
                                          "RadioButton6", "Edit6",  "CheckBox1", "Image4",       "Image5",   "Image6",
                                          "Image3",       "Image2", "ListBox1",  "Memo1",        "ListBox2", "Edit1"};
  std::vector<std::string> visited;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    PressAndSettle("Tab");
    visited.push_back(FocusedControl());
  }
  EXPECT_EQ(visited, expected);
  // Backwards from the include field the exit button comes after the lists.
  std::vector<std::string> back;
  for (int i = 0; i < 4; ++i) {
    PressAndSettle("shift+Tab");
    back.push_back(FocusedControl());
  }
  EXPECT_EQ(back, (std::vector<std::string>{"ListBox2", "Memo1", "ListBox1", "Image2"}));
}

TEST_F(KeyboardTest, SpaceAndEnterPressAFocusedPictureButtonWhileItIsEnabled) {
  TForm1& f = *form_;
  // The exit button ends the process; the program's own test below presses it.
  struct Case {
    PictureButton* button;
    const char* name;
  };
  const Case buttons[] = {{&f.Image4, "Image4"}, {&f.Image5, "Image5"}, {&f.Image6, "Image6"}, {&f.Image3, "Image3"}};
  for (const Case& c : buttons) {
    int clicks = 0;
    sigc::connection counter = c.button->signal_clicked().connect([&] { ++clicks; });
    for (const char* key : {"space", "Return", "KP_Enter"}) {
      for (bool enabled : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + key + (enabled ? " enabled" : " disabled"));
        c.button->grab_focus();
        ASSERT_TRUE(c.button->has_focus());
        c.button->SetEnabled(enabled);
        clicks = 0;
        PressAndSettle(key);
        EXPECT_EQ(clicks, enabled ? 1 : 0);
        EXPECT_TRUE(c.button->has_focus()) << "the key does not move the focus";
      }
    }
    counter.disconnect();
    // Other keys do nothing to it.
    c.button->SetEnabled(true);
    c.button->grab_focus();
    clicks = 0;
    PressAndSettle("a");
    PressAndSettle("ctrl+space");
    EXPECT_EQ(clicks, 0) << c.name;
  }
  // The handlers ran as a click runs them: the open-folder button handed
  // over the output folder once for each of its three keys.
  EXPECT_EQ(opened_.size(), 3u);
}

TEST_F(KeyboardTest, TheFocusRingIsDrawnOnAFocusedPictureButton) {
  TForm1& f = *form_;
  // The button's drawing, as it lands in its window.
  auto drawn = [&](PictureButton& button) {
    const int width = button.get_allocated_width(), height = button.get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(button.Gtk::Widget::gobj(), cr->cobj());
    surface->flush();
    return std::vector<unsigned char>(surface->get_data(), surface->get_data() + surface->get_stride() * height);
  };
  for (PictureButton* button : {&f.Image4, &f.Image5, &f.Image6, &f.Image3, &f.Image2}) {
    f.Edit1.grab_focus();
    const auto unfocused = drawn(*button);
    // Tab makes the window show focus rings, as after any key.
    PressAndSettle("Tab");
    button->grab_focus();
    ASSERT_TRUE(button->has_visible_focus()) << button->get_name();
    EXPECT_NE(drawn(*button), unfocused) << button->get_name();
  }
}

TEST_F(KeyboardTest, TheIncludeFieldShowsItsHintWhileItHasTheFocusAndTakesTheTyping) {
  TForm1& f = *form_;
  ASSERT_EQ(FocusedControl(), "Edit1");
  ASSERT_TRUE(f.Edit1.has_focus());
  // A cursor that blinks would make two drawings differ by itself.
  Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
  auto drawn = [&] {
    const int width = f.Edit1.get_allocated_width();
    const int height = f.Edit1.get_allocated_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(f.Edit1.gobj()), cr->cobj());
    surface->flush();
    return std::vector<unsigned char>(surface->get_data(), surface->get_data() + surface->get_stride() * height);
  };
  const auto withHint = drawn();
  f.Edit1.set_placeholder_text("");
  const auto withoutHint = drawn();
  f.Edit1.set_placeholder_text("include search");
  std::size_t differing = 0;
  for (std::size_t i = 0; i < withHint.size(); ++i) differing += withHint[i] != withoutHint[i];
  // The hint's letters, not a pixel or two.
  EXPECT_GT(differing, 200u) << "no hint drawn in the focused, empty field";
  EXPECT_EQ(drawn(), withHint);

  test::TypeText("red");
  EXPECT_TRUE(PumpUntil([&] { return f.Edit1.get_text() == "red"; })) << f.Edit1.get_text();
  const auto typed = drawn();
  f.Edit1.set_placeholder_text("");
  EXPECT_EQ(drawn(), typed) << "the hint goes once there is text";
  f.Edit1.set_placeholder_text("include search");
}

TEST_F(KeyboardTest, EnterInTheOutputFolderFieldClicksTheDownloadButtonWhileItIsEnabled) {
  TForm1& f = *form_;
  int downloads = 0, searches = 0;
  f.Image3.signal_clicked().connect([&] { ++downloads; });
  f.Image4.signal_clicked().connect([&] { ++searches; });
  for (bool enabled : {true, false}) {
    f.Image3.SetEnabled(enabled);
    f.Edit4.grab_focus();
    downloads = 0;
    PressAndSettle("Return");
    EXPECT_EQ(downloads, enabled ? 1 : 0) << (enabled ? "enabled" : "disabled");
    EXPECT_EQ(searches, 0);
  }
}

TEST_F(KeyboardTest, TheRunUsesTheFolderTypedOrTakenNeverOneOnlyOffered) {
  TForm1& f = *form_;
  test::TestServer server(test::Transport::kHttp);
  server.ServeBytes("/p.png", test::EncodedPicture("png", 6, 6), "image/png");
  test::TempDir dir;
  const std::filesystem::path d = dir.Path();
  for (const char* folder : {"dest/photos2024", "Pictures/Screenshots", "pets/cats", "pets/dogs", "pets/dolphins"})
    std::filesystem::create_directories(d / folder);

  enum class Start { kEnter, kMouse };
  struct Case {
    const char* label;
    std::string typed;  // typed, or pasted when `paste`
    bool paste;
    std::string offered;            // shown after the typing, selected
    std::vector<std::string> keys;  // then pressed
    std::string more;               // then typed
    std::string offeredAtLast;
    std::filesystem::path received;  // the folder the picture goes to
  };
  const std::string t = dir.Folder();
  const Case cases[] = {
      {"a new name that begins an existing one", t + "dest/photos", false, "2024/", {}, "", "2024/", d / "dest/photos"},
      {"an existing folder with its final /", t + "Pictures/", false, "", {}, "", "", d / "Pictures"},
      {"a paste", t + "dest/photos", true, "", {}, "", "", d / "dest/photos"},
      {"Tab takes the offer", t + "pets/ca", false, "ts/", {"Tab"}, "", "", d / "pets/cats"},
      {"typing on narrows it, End takes it", t + "pets/d", false, "o", {}, "ol", "phins/", d / "pets/dolphins"},
      {"Right takes it", t + "pets/dog", false, "s/", {"Right"}, "", "", d / "pets/dogs"},
      {"Backspace takes it away", t + "pets/dol", false, "phins/", {"BackSpace"}, "", "", d / "pets/dol"},
  };
  for (const Start start : {Start::kEnter, Start::kMouse}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (start == Start::kEnter ? ", Enter" : ", mouse"));
      form_->UrlList = {server.Url("/p.png")};
      form_->ListBox1.Clear();
      form_->ListBox1.AddLine(server.Url("/p.png"));
      form_->Image3.SetEnabled(true);
      f.Edit4.grab_focus();
      PressAndSettle("ctrl+a");
      PressAndSettle("BackSpace");
      if (c.paste) {
        Gtk::Clipboard::get()->set_text(c.typed);
        PressAndSettle("ctrl+v");
      } else {
        test::TypeText(c.typed);
      }
      ASSERT_TRUE(PumpUntil([&] {
        return f.Edit4.get_text() == c.typed + c.offered && f.Edit4Completion().Listed() &&
               f.Edit4Completion().Offer() == c.offered;
      })) << f.Edit4.get_text();
      for (const std::string& key : c.keys) PressAndSettle(key);
      if (!c.more.empty()) {
        test::TypeText(c.more);
        ASSERT_TRUE(PumpUntil([&] { return f.Edit4Completion().Offer() == c.offeredAtLast; })) << f.Edit4.get_text();
        PressAndSettle("End");
      }
      if (start == Start::kEnter) {
        PressAndSettle("Return");
      } else {
        test::Click(f.Image3);
      }
      ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(c.received / "p.png"); })) << f.Edit4.get_text();
      EXPECT_EQ(f.OutputFolder, c.received.string() + "/");
      EXPECT_EQ(f.Edit4.get_text(), c.received.string() + "/");
      // Nothing went anywhere else.
      std::size_t pictures = 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(d)) pictures += entry.is_regular_file();
      EXPECT_EQ(pictures, 1u);
      std::filesystem::remove(c.received / "p.png");
      if (c.received == d / "dest/photos" || c.received == d / "pets/dol") std::filesystem::remove(c.received);
    }
  }
}

TEST_F(KeyboardTest, AShareThatStoppedAnsweringHoldsNoKey) {
  test::StalledShare share;
  if (!share.Mounted()) GTEST_SKIP() << "no stalled share: " << share.WhyNot();
  TForm1& f = *form_;
  f.Edit4.grab_focus();
  PressAndSettle("ctrl+a");
  const std::string typed = share.Path().string() + "/s";
  test::TypeText(typed);
  ASSERT_TRUE(PumpUntil([&] { return share.WaitUntilHeld(std::chrono::milliseconds(0)); }))
      << "the share was never asked";
  // While its listing is held, the keys go on reaching the field, and the
  // listing is given up: nothing is offered.
  test::TypeText("ub");
  EXPECT_TRUE(PumpUntil([&] { return f.Edit4.get_text() == typed + "ub"; })) << f.Edit4.get_text();
  EXPECT_TRUE(PumpUntil([&] { return f.Edit4Completion().Listed(); }));
  EXPECT_EQ(f.Edit4Completion().Offer(), "");
  PressAndSettle("Tab");
  EXPECT_EQ(FocusedControl(), "Edit5");
  EXPECT_TRUE(share.Holding());
}

// The keys the program takes before any control: its own process, since
// both end it.
class KeyboardProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before the program starts: it inherits the trust in the test authority.
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttp);
  }
  // Waits for the window and gives it the keyboard.
  void StartProgram(ProgramProcess& program) {
    ASSERT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v");
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(test::FocusWindow(*window));
  }

  std::unique_ptr<test::TestServer> search_;
  std::unique_ptr<test::TestServer> pictures_;
  test::TempDir dir_;
};

TEST_F(KeyboardProgramTest, KeysThatEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Ctrl+Q", {"ctrl+q"}},
      {"Ctrl+Q with Caps Lock", {"Caps_Lock", "ctrl+q"}},
      {"Ctrl+W", {"ctrl+w"}},
      // From the include field back past the three lists to the exit button.
      {"Space on the exit button", {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"}},
      {"Enter on the exit button", {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Return"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramProcess program(PIXHARBOR_TESTHOST);
    StartProgram(program);
    if (HasFatalFailure()) return;
    for (const std::string& key : c.keys) PressKeys(key);
    EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 0);
    // Caps Lock is a lock: it stays on for the next program.
    if (c.keys.front() == "Caps_Lock") PressKeys("Caps_Lock");
  }
}

TEST_F(KeyboardProgramTest, ASearchADownloadAndExitWithoutTheMouse) {
  std::string page = "<html>";
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".png";
    pictures_->ServeBytes(path, test::EncodedPicture("png", 6, 6 + i), "image/png");
    page += "<img src=\"" + pictures_->Url(path) + "\">";
  }
  search_->ServeBytes("/search", page, "text/html");

  ProgramProcess program(PIXHARBOR_TESTHOST);
  StartProgram(program);
  if (HasFatalFailure()) return;
  // The focus starts in the include field; Enter searches.
  test::TypeText("red");
  PressKeys("Return");
  ASSERT_TRUE(search_->WaitForRequests(1, std::chrono::seconds(20)));
  // On to the output folder field (past the size list, the two size
  // fields and the checked size option), a folder, and Enter downloads.
  for (int i = 0; i < 5; ++i) PressKeys("Tab");
  PressKeys("ctrl+a");
  test::TypeText(dir_.Folder());
  PressKeys("Return");
  ASSERT_TRUE(pictures_->WaitForRequests(3, std::chrono::seconds(30)));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto saved = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++n;
    return n;
  };
  while (saved() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(saved(), 3u);
  PressKeys("ctrl+q");
  EXPECT_EQ(program.WaitForExit(std::chrono::seconds(20)), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::exists(dir_.Path() / ("p" + std::to_string(i) + ".png")));
}

TEST_F(KeyboardProgramTest, ExitEndsTheProgramAtOnceWhileAShareHoldsItsListing) {
  test::StalledShare share;
  if (!share.Mounted()) GTEST_SKIP() << "no stalled share: " << share.WhyNot();
  ProgramProcess program(PIXHARBOR_TESTHOST);
  StartProgram(program);
  if (HasFatalFailure()) return;
  // On to the output folder field, as a user goes there.
  for (int i = 0; i < 5; ++i) PressKeys("Tab");
  PressKeys("ctrl+a");
  test::TypeText(share.Path().string() + "/s");
  ASSERT_TRUE(share.WaitUntilHeld(test::kStateBound)) << "the share was never asked";
  PressKeys("ctrl+q");
  EXPECT_EQ(program.WaitForExit(test::kStateBound), 0);
  EXPECT_TRUE(share.Holding()) << "the program ended only once the share answered";
}

}  // namespace
}  // namespace pixharbor
