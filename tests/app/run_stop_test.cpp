// Keys during a download run, in the real window.  Escape: whether it
// comes while the pictures are on their way, while a picture takes seconds
// to test (at its turn, or ahead of it in several workers), or between two
// addresses, the run ends with what was done listed, nothing more is saved,
// no picture worker is left running, the buttons are as after a run and a
// new search fills the list.  Other keys act as they are given, while the
// hosts stall, and are not replayed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "folder_snapshot.h"
#include "gtk_fixture.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"

namespace pixharbor {
namespace {

using std::chrono::milliseconds;

constexpr int kPictures = 6;
// The run's requests under way at once to one host.
constexpr std::size_t kPerHost = 4;

// A key press as the X server delivers it to the window that has the
// focus, with the key's code, which key bindings look at.
void PutKey(Gtk::Window& window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gdk_event_put(event);
  gdk_event_free(event);
}

void PutEscape(Gtk::Window& window) { PutKey(window, GDK_KEY_Escape); }

enum class During { kFetch, kPictureTest, kTestsAhead, kPauses };

class RunStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttps);
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
    form_->present();
  }

  // Lists the addresses as a search would.
  void List(const std::vector<std::string>& paths) {
    form_->UrlList.clear();
    form_->ListBox1.Clear();
    for (const auto& path : paths) {
      form_->UrlList.push_back(pictures_->Url(path));
      form_->ListBox1.AddLine(pictures_->Url(path));
    }
    form_->Image3.SetEnabled(true);
    form_->Image3.SetPicture(form_->ImageList1, kIconDownload);
  }

  std::unique_ptr<test::TestServer> pictures_;
  std::unique_ptr<test::TestServer> search_;
  std::unique_ptr<TForm1> form_;
  test::TempDir dir_;
};

TEST_F(RunStopTest, EscapeEndsTheRunWithWhatWasDoneAndTheProgramStays) {
  struct Case {
    const char* name;
    During during;
    // Pictures saved and listed when the run ends.
    std::size_t saved;
  };
  const Case cases[] = {
      {"during the fetches", During::kFetch, 0},
      {"during the test of a picture that takes seconds", During::kPictureTest, 0},
      {"while the pictures after a stalled address are tested ahead", During::kTestsAhead, 0},
      {"between two addresses, at the pauses", During::kPauses, 2},
  };
  static const std::string slow = test::SlowPng(16000, 16000);
  // Within the share of pixels of each of two workers testing ahead, and
  // still a second or so to test.
  static const std::string slowAhead = test::SlowPng(8000, 8000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::to_string(static_cast<int>(c.during));
    std::vector<std::string> paths;
    if (c.during == During::kPictureTest) {
      paths.push_back("/slow" + tag + ".png");
      pictures_->ServeBytes(paths.back(), slow, "image/png");
    }
    for (int i = 0; i < kPictures; ++i) {
      paths.push_back("/p" + tag + "-" + std::to_string(i) + ".png");
      const std::string picture = test::EncodedPicture("png", 4 + i, 4);
      if (c.during == During::kTestsAhead && i > 0) {
        pictures_->ServeBytes(paths.back(), slowAhead, "image/png");
      } else if (c.during == During::kFetch || c.during == During::kTestsAhead) {
        // A byte every 2 s: only Escape ends the wait.
        pictures_->ServeTrickle(paths.back(), picture, milliseconds(2000), "image/png");
      } else {
        pictures_->ServeBytes(paths.back(), picture, "image/png");
      }
    }
    List(paths);
    form_->Edit4.set_text(dir_.Folder());
    form_->RunFetchBounds.pictureTests = 2;
    pictures_->ClearRequests();

    // Escape goes out once the run has reached the state of the case; the
    // step is looked at wherever the run lets the toolkit have its turn.
    bool sent = false;
    const std::function<bool()> reached = [&] {
      switch (c.during) {
        case During::kFetch:
          return pictures_->RequestCount() >= kPerHost;
        case During::kPictureTest:
          // The worker starts for the first test, the slow picture's; the
          // wait for it to be busy does not hold up the transfers.
          return !ChildrenTime(getpid()).empty() && WaitForBusyChild(getpid(), milliseconds(500));
        case During::kTestsAhead:
          // The first address still on its way, the ones after it tested.
          return ChildrenTime(getpid()).size() >= 2 && WaitForBusyChild(getpid(), milliseconds(500));
        case During::kPauses:
          return form_->ListBox2.Count() == c.saved;
      }
      return false;
    };
    Glib::signal_timeout().connect(
        [&] {
          if (!reached()) return true;
          PutEscape(*form_);
          sent = true;
          return false;
        },
        1);
    form_->Image3Click();
    ASSERT_TRUE(sent) << "the run ended before its state was reached";
    const std::size_t requests = pictures_->RequestCount();

    EXPECT_FALSE(form_->RunActive());
    EXPECT_EQ(form_->ListBox2.Count(), c.saved);
    EXPECT_EQ(test::EntryNames(dir_.Path()).size(), c.saved) << "nothing more is saved";
    EXPECT_TRUE(ChildrenTime(getpid()).empty()) << "no picture worker is left";
    for (PictureButton* button : {&form_->Image3, &form_->Image4, &form_->Image5}) EXPECT_TRUE(button->Enabled());
    EXPECT_EQ(form_->Image3.PictureIndex(), kIconDownload);
    test::PumpFor(milliseconds(200));
    EXPECT_EQ(pictures_->RequestCount(), requests) << "nothing is sent after the stop";

    // The program goes on: a new search lists the page's pictures.
    std::string page = "<html>";
    for (const auto& path : paths) page += "<img src=\"" + pictures_->Url(path) + "\">";
    search_->ServeBytes("/search", page, "text/html");
    form_->Edit1.set_text("red");
    form_->Image4Click();
    EXPECT_EQ(form_->ListBox1.Count(), paths.size());
    EXPECT_TRUE(form_->Image3.Enabled());

    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove_all(entry);
  }
}

TEST_F(RunStopTest, KeysDuringARunWhoseHostsStallActAtOnceAndAreNotReplayed) {
  std::vector<std::string> paths;
  for (int i = 0; i < kPictures; ++i) {
    paths.push_back("/k" + std::to_string(i) + ".png");
    // Seconds for each picture, far more than the steps below take.
    pictures_->ServeTrickle(paths.back(), test::EncodedPicture("png", 4 + i, 4), milliseconds(500), "image/png");
  }
  List(paths);
  form_->Edit4.set_text(dir_.Folder());
  form_->Edit6.grab_focus();

  // Each step waits for the one before to have acted, during the run:
  // a letter typed into the filter field, then Tab, then Escape.
  int step = 0;
  Glib::signal_timeout().connect(
      [&] {
        switch (step) {
          case 0:
            if (pictures_->RequestCount() < kPerHost) return true;
            PutKey(*form_, GDK_KEY_a);
            step = 1;
            return true;
          case 1:
            if (form_->Edit6.get_text() != "a") return true;
            PutKey(*form_, GDK_KEY_Tab);
            step = 2;
            return true;
          default:
            if (form_->get_focus() == &form_->Edit6) return true;
            PutEscape(*form_);
            step = 3;
            return false;
        }
      },
      1);
  form_->Image3Click();
  EXPECT_EQ(step, 3) << "the keys acted while the hosts stalled";
  EXPECT_EQ(form_->ListBox2.Count(), 0u) << "Escape ended the run before a picture came";
  Gtk::Widget* focused = form_->get_focus();
  test::PumpFor(milliseconds(200));
  EXPECT_EQ(form_->Edit6.get_text(), "a") << "nothing typed is replayed";
  EXPECT_EQ(form_->get_focus(), focused) << "no Tab is replayed";
  EXPECT_NE(focused, &form_->Edit6);
}

}  // namespace
}  // namespace pixharbor
