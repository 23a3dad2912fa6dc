// The window while a search or a download waits on the network, or a
// picture test on its worker: it is redrawn when uncovered, answers the window manager's ping and shows the
// busy cursor, and the input that arrives meanwhile acts only afterwards,
// in the order it came; only the exit button and the close request cut the
// wait short.
//
// The in-process tests act during the wait from main-loop time-outs: the
// window's thread runs them only if it gets its turn while the request is
// held, so each step also records whether the server had answered yet.
// Those steps never block that thread for long, as it is the one that
// serves the request: the mouse and the keys come from a thread of the
// test's own, and each step that needs a state waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "app/form_layout.h"
#include "gtk_fixture.h"
#include "platform/ui/held_input.h"
#include "platform/ui/picture_button.h"
#include "program_process.h"
#include "temp_dir.h"
#include "test_pictures.h"
#include "test_server.h"
#include "window_driving.h"
#include "x11_session.h"

// Last: the X headers define names (None, Status) that the headers above use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace pixharbor {
namespace {

using std::chrono::milliseconds;

// The search server's answer waits for the test's steps, but no longer.
constexpr milliseconds kSearchHold(600'000);
// The run test's held picture comes only when the test is over (the server's
// end wakes the wait): however slow the machine, the steps cannot outlast it.
constexpr milliseconds kRunHold(600'000);
// The run's requests under way at once to one host, and a list longer than that.
constexpr std::size_t kPerHost = 4;
constexpr int kHeldPictures = 6;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The screen as another client of the X server sees it: screenshots of the
// root window, a window of its own to cover ours with, and the window
// manager's ping.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ == nullptr) return;
    if (cover_ != 0) XDestroyWindow(display_, cover_);
    XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // The pixels of the screen within `area`.
  std::vector<unsigned long> Shot(const Rect& area) {
    std::vector<unsigned long> pixels;
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
    // The steps that take pictures run on the window's thread while its
    // request waits, so a picture must be cheap even on a loaded machine:
    // 32-bit pixels in this machine's byte order are read row by row, as
    // XGetPixel would give them (masked to the depth); any other layout
    // pixel by pixel.
    const bool nativeOrder = image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    if (image->bits_per_pixel == 32 && nativeOrder) {
      const std::uint32_t mask = image->depth >= 32 ? 0xFFFFFFFFu : (1u << image->depth) - 1;
      for (int y = 0; y < area.height; ++y) {
        const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < area.width; ++x) {
          std::uint32_t pixel;
          std::memcpy(&pixel, row + 4 * x, sizeof pixel);
          pixels.push_back(pixel & mask);
        }
      }
    } else {
      for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return pixels;
  }

  // Maps a black window a little larger than `area` above everything.
  void Cover(const Rect& area) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    cover_ = XCreateWindow(display_, DefaultRootWindow(display_), area.x - 10, area.y - 10,
                           static_cast<unsigned>(area.width + 20), static_cast<unsigned>(area.height + 20), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, cover_);
    XSync(display_, False);
  }
  void Uncover() {
    XUnmapWindow(display_, cover_);
    XSync(display_, False);
  }

  // Sends _NET_WM_PING to `window` as a window manager does; the answer
  // comes back to the root window.
  void Ping(unsigned long window) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "_NET_WM_PING", False));
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }
  bool PingAnswered(unsigned long window) {
    XSync(display_, False);
    const Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    XEvent event{};
    while (XCheckTypedEvent(display_, ClientMessage, &event)) {
      if (static_cast<Atom>(event.xclient.data.l[0]) == ping &&
          static_cast<unsigned long>(event.xclient.data.l[2]) == window)
        return true;
    }
    return false;
  }

  Rect WindowArea(unsigned long window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    const test::ScreenPoint origin = test::WindowOrigin(window);
    return {origin.x, origin.y, attributes.width, attributes.height};
  }

 private:
  Display* display_;
  Window cover_ = 0;
};

std::size_t DifferingPixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  return differing;
}

// A picture of `area` once the window of another process there has drawn
// what it has pending: two pictures a tenth of a second apart agree.
std::vector<unsigned long> SettledShot(OtherClient& other, const Rect& area) {
  const auto end = std::chrono::steady_clock::now() + test::kStateBound;
  auto shot = other.Shot(area);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(100));
    auto next = other.Shot(area);
    if (DifferingPixels(shot, next) == 0) break;
    shot = std::move(next);
  }
  return shot;
}

// Waits until `area` shows `expected` again; false on time-out.
bool WaitForShot(OtherClient& other, const Rect& area, const std::vector<unsigned long>& expected) {
  const auto end = std::chrono::steady_clock::now() + test::kStateBound;
  while (DifferingPixels(other.Shot(area), expected) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

using test::Centre;

// Whether every event the X server has sent this process's display so far
// has been taken from the toolkit's queue (by the held input, during a
// transfer).  Called over and over from the main loop: the first call
// makes a round trip, whose reply comes behind every event that input of
// other clients, finished before, has made; later calls see whether
// anything read until then still waits.
class EverythingSentIsTaken {
 public:
  bool operator()() {
    GdkDisplay* display = gdk_display_get_default();
    if (!synced_) {
      gdk_display_sync(display);
      synced_ = true;
      return false;
    }
    if (XEventsQueued(gdk_x11_display_get_xdisplay(display), QueuedAlready) > 0) return false;
    GdkEvent* next = gdk_display_peek_event(display);
    if (next == nullptr) return true;
    gdk_event_free(next);
    return false;
  }

 private:
  bool synced_ = false;
};

// Steps run by the main loop at given times from now.  The server holds its
// answer until every step has run (see WhenAllRan), so no step can come too
// late on a loaded machine.
class Timeline {
 public:
  explicit Timeline(const std::atomic<bool>& answered) : answered_(answered) {}
  ~Timeline() {
    for (auto& step : steps_)
      if (!step->ran) g_source_remove(step->source);
  }
  void At(milliseconds when, std::function<void()> action) {
    Add(when, [action = std::move(action)] {
      action();
      return true;
    });
  }
  // From `when` on, runs `check` every 50 ms until it holds, for up to
  // test::kStateBound: a wait for a state while the server holds its answer.
  void Until(milliseconds when, std::function<bool()> check) { Add(when, std::move(check)); }
  // Called once every step has run.
  void WhenAllRan(std::function<void()> done) { done_ = std::move(done); }
  // Whether every step ran, each while the server still held its answer.
  bool AllRanDuringTheWait() const {
    for (const auto& step : steps_)
      if (!step->ran || !step->whileHeld) return false;
    return !steps_.empty();
  }

 private:
  struct Step {
    Timeline* timeline = nullptr;
    std::function<bool()> action;
    guint source = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool ran = false;
    bool whileHeld = false;
  };
  void Add(milliseconds when, std::function<bool()> action) {
    auto step = std::make_unique<Step>();
    step->timeline = this;
    step->action = std::move(action);
    step->source = g_timeout_add(static_cast<guint>(when.count()), &Timeline::Run, step.get());
    steps_.push_back(std::move(step));
  }
  static gboolean Run(gpointer data) {
    auto* step = static_cast<Step*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (!step->deadline) step->deadline = now + test::kStateBound;
    const bool whileHeld = !step->timeline->answered_.load();
    if (!step->action() && now < *step->deadline) {
      step->source = g_timeout_add(50, &Timeline::Run, step);
      return G_SOURCE_REMOVE;
    }
    step->ran = true;
    step->whileHeld = whileHeld;
    step->timeline->StepRan();
    return G_SOURCE_REMOVE;
  }
  void StepRan() {
    for (const auto& step : steps_)
      if (!step->ran) return;
    if (done_) done_();
  }
  const std::atomic<bool>& answered_;
  std::vector<std::unique_ptr<Step>> steps_;
  std::function<void()> done_;
};

// ---------------------------------------------------------------- search

class ResponsiveSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    // A blinking caret would make two pictures of the same window differ.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    ASSERT_TRUE(other_.Connected());
    server_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
    server_->Handle("/search", [this](const httplib::Request&, httplib::Response& response) {
      {
        // Until the test's steps have all run (or the test ends).
        std::unique_lock lock(holdMutex_);
        held_.wait_for(lock, kSearchHold, [this] { return released_; });
      }
      answered_ = true;
      response.set_content("<img src=\"http://h/a.jpg\"> <img src=\"http://h/b.png\">", "text/html");
    });
    timeline_.WhenAllRan([this] { Release(); });
    form_ = std::make_unique<TForm1>();
    heldInput_ = &form_->WaitContextOfWindow();
    ASSERT_NE(heldInput_, nullptr) << "the window holds input during its transfers";
    form_->show();
    ASSERT_TRUE(test::PumpUntil([&] { return form_->get_mapped(); }));
    Settle();
  }

  void TearDown() override {
    Release();
    // The window must be gone from the screen before the next test looks
    // for a window of that title.
    form_.reset();
    test::PumpFor(milliseconds(100));
  }

  // Lets the window draw whatever it has pending.
  void Settle() { test::PumpFor(milliseconds(300)); }

  // A picture of `area` once the window has drawn what it has pending: with
  // the main loop run and the drawing done by the X server, two pictures a
  // tenth of a second apart agree and no event waits.
  std::vector<unsigned long> SettledShot(const Rect& area) {
    const auto end = std::chrono::steady_clock::now() + test::kStateBound;
    std::vector<unsigned long> shot;
    for (;;) {
      test::PumpFor(milliseconds(100));
      gdk_display_sync(gdk_display_get_default());
      auto next = other_.Shot(area);
      const bool settled = !shot.empty() && DifferingPixels(shot, next) == 0 && !gtk_events_pending();
      shot = std::move(next);
      if (settled || std::chrono::steady_clock::now() > end) return shot;
    }
  }

  Rect FormArea() {
    int x = 0, y = 0;
    form_->get_window()->get_origin(x, y);
    return {x, y, form_->get_window()->get_width(), form_->get_window()->get_height()};
  }
  test::ScreenPoint FormOrigin() {
    const Rect area = FormArea();
    return {area.x, area.y};
  }
  unsigned long FormXid() { return gdk_x11_window_get_xid(form_->get_window()->gobj()); }

  // Lets the server answer.
  void Release() {
    {
      std::lock_guard lock(holdMutex_);
      released_ = true;
    }
    held_.notify_all();
  }

  OtherClient other_;
  std::atomic<bool> answered_{false};
  std::mutex holdMutex_;
  std::condition_variable held_;
  bool released_ = false;
  Timeline timeline_{answered_};
  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<TForm1> form_;
  HeldInput* heldInput_ = nullptr;
};

TEST_F(ResponsiveSearchTest, TheWindowIsRedrawnAfterBeingUncoveredDuringTheFetch) {
  // The search empties the lists and the page view before it sends the
  // request, and the search words stay: the window under the request looks
  // like this.
  form_->Edit1.set_text("red");
  const Rect area = FormArea();
  const auto expected = SettledShot(area);
  form_->ListBox1.AddLine("http://h/old.jpg");
  form_->ListBox2.AddLine("/tmp/old.jpg");
  form_->Memo1.AppendLines({"old", "", "page"});
  const auto before = SettledShot(area);
  ASSERT_GT(DifferingPixels(expected, before), 0u) << "the old results are on the screen";

  std::vector<unsigned long> covered, during;
  timeline_.At(milliseconds(300), [&] {
    // The cover is the X server's own drawing, done once it is mapped.
    other_.Cover(area);
    covered = other_.Shot(area);
  });
  timeline_.At(milliseconds(500), [&] { other_.Uncover(); });
  timeline_.Until(milliseconds(600), [&] {
    during = other_.Shot(area);
    return DifferingPixels(expected, during) == 0;
  });
  form_->Image4Click();
  ASSERT_TRUE(timeline_.AllRanDuringTheWait());
  ASSERT_EQ(form_->UrlList.size(), 2u);

  EXPECT_GT(DifferingPixels(before, covered), static_cast<std::size_t>(area.width) * area.height / 2)
      << "the other window did cover ours";
  EXPECT_EQ(DifferingPixels(expected, during), 0u) << "the uncovered window is drawn in full";
}

TEST_F(ResponsiveSearchTest, InputDuringTheFetchActsAfterTheSearchInItsOrder) {
  form_->Edit1.set_text("red");
  Settle();
  const test::ScreenPoint origin = FormOrigin();
  std::string wordsDuring = "-", filterDuring = "-";
  std::size_t heldDuring = 0;
  std::atomic<bool> inputSent{false};
  std::jthread input;
  timeline_.At(milliseconds(300), [&] {
    input = std::jthread([&inputSent, origin] {
      // Filter words, then clear (which empties them), then filter words again.
      test::ClickAt(Centre(origin, "Edit6"));
      test::TypeText("cat");
      test::ClickAt(Centre(origin, "Image5"));
      test::ClickAt(Centre(origin, "Edit6"));
      test::TypeText("dog");
      inputSent = true;
    });
  });
  // Once the window has been given all of that input, while the server
  // still holds its answer.
  EverythingSentIsTaken taken;
  timeline_.Until(milliseconds(400), [&] {
    if (!inputSent || !taken()) return false;
    wordsDuring = form_->Edit1.get_text();
    filterDuring = form_->Edit6.get_text();
    heldDuring = heldInput_->HeldCount();
    return true;
  });
  form_->Image4Click();
  ASSERT_TRUE(timeline_.AllRanDuringTheWait());

  EXPECT_EQ(wordsDuring, "red") << "the clear did not act during the fetch";
  EXPECT_EQ(filterDuring, "") << "the keys did not act during the fetch";
  // Three clicks and six keys, each pressed and released.
  EXPECT_GE(heldDuring, 18u) << "the window held the input";
  EXPECT_EQ(form_->UrlList, (std::vector<std::string>{"http://h/a.jpg", "http://h/b.png"}))
      << "the search filled the list before the clear acted";
  EXPECT_EQ(form_->ListBox1.Count(), 2u);

  ASSERT_TRUE(test::PumpUntil([&] { return form_->Edit6.get_text() == "dog"; }))
      << "filter words: \"" << form_->Edit6.get_text() << "\"";
  EXPECT_EQ(form_->Edit1.get_text(), "") << "the clear acted after the search";
  EXPECT_TRUE(form_->UrlList.empty());
  EXPECT_EQ(form_->ListBox1.Count(), 0u);
  EXPECT_FALSE(form_->Image3.Enabled());
  EXPECT_EQ(server_->RequestCount(), 1u);
}

TEST_F(ResponsiveSearchTest, TheBusyCursorShowsOnlyDuringTheFetch) {
  form_->Edit1.set_text("red");
  // Every window of the toplevel with its cursor: the entries' text areas
  // and the picture buttons have cursors of their own.
  std::function<void(GdkWindow*, std::vector<std::pair<GdkWindow*, GdkCursor*>>&)> collect =
      [&](GdkWindow* window, std::vector<std::pair<GdkWindow*, GdkCursor*>>& into) {
        into.emplace_back(window, gdk_window_get_cursor(window));
        for (GList* child = gdk_window_peek_children(window); child != nullptr; child = child->next)
          collect(GDK_WINDOW(child->data), into);
      };
  GdkWindow* top = form_->get_window()->gobj();
  // The buttons take their cursors once the window has been drawn.
  ASSERT_TRUE(test::PumpUntil([&] { return gdk_window_get_cursor(form_->Image4.get_window()->gobj()) != nullptr; }))
      << "the search button has a cursor of its own";
  ASSERT_TRUE(test::PumpUntil([&] { return gdk_window_get_cursor(form_->Image3.get_window()->gobj()) != nullptr; }))
      << "the download button has a cursor of its own";
  std::vector<std::pair<GdkWindow*, GdkCursor*>> before, during;
  collect(top, before);
  ASSERT_GT(before.size(), 5u);

  GdkCursor* busy = gdk_cursor_new_from_name(gdk_window_get_display(top), "wait");
  ASSERT_NE(busy, nullptr);
  // Once the busy cursor shows, which it does only after the request has
  // been under way for a moment.
  const auto allBusy = [&] {
    for (const auto& [window, cursor] : during)
      if (cursor == nullptr || gdk_x11_cursor_get_xcursor(cursor) != gdk_x11_cursor_get_xcursor(busy)) return false;
    return !during.empty();
  };
  timeline_.Until(milliseconds(300), [&] {
    during.clear();
    collect(top, during);
    return allBusy();
  });
  form_->Image4Click();
  ASSERT_TRUE(timeline_.AllRanDuringTheWait());

  ASSERT_EQ(during.size(), before.size());
  for (const auto& [window, cursor] : during) {
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(gdk_x11_cursor_get_xcursor(cursor), gdk_x11_cursor_get_xcursor(busy));
  }
  std::vector<std::pair<GdkWindow*, GdkCursor*>> after;
  collect(top, after);
  EXPECT_EQ(after, before) << "every window has its own cursor back";
  g_object_unref(busy);
}

TEST_F(ResponsiveSearchTest, TheWindowManagersPingIsAnsweredDuringTheFetch) {
  form_->Edit1.set_text("red");
  const unsigned long xid = FormXid();
  bool answered = false;
  timeline_.At(milliseconds(300), [&] { other_.Ping(xid); });
  timeline_.Until(milliseconds(400), [&] { return answered = other_.PingAnswered(xid); });
  form_->Image4Click();
  ASSERT_TRUE(timeline_.AllRanDuringTheWait());
  EXPECT_TRUE(answered);
}

TEST(HeldInputTest, WhatKeepsTheWindowDrawnPassesAndInputIsHeld) {
  // Events of each kind reach a window through the toolkit's queue while
  // input is held: those that keep it drawn at the next wake-up, input only
  // when the transfer has finished, in the order it came.  Kinds the toolkit
  // would act on beyond the window (its destruction, clipboard and drag
  // requests without their data) are not sent; for those only the choice
  // is checked.
  struct Case {
    GdkEventType type;
    bool passes;
    bool sent;
  };
  const Case cases[] = {
      {GDK_EXPOSE, true, true},
      {GDK_CONFIGURE, true, true},
      {GDK_MAP, true, true},
      {GDK_UNMAP, true, true},
      {GDK_WINDOW_STATE, true, true},
      {GDK_PROPERTY_NOTIFY, true, true},
      {GDK_SELECTION_REQUEST, true, false},
      {GDK_VISIBILITY_NOTIFY, true, true},
      {GDK_DESTROY, true, false},
      {GDK_MOTION_NOTIFY, false, true},
      {GDK_BUTTON_PRESS, false, true},
      {GDK_2BUTTON_PRESS, false, true},
      {GDK_BUTTON_RELEASE, false, true},
      {GDK_KEY_PRESS, false, true},
      {GDK_KEY_RELEASE, false, true},
      {GDK_SCROLL, false, true},
      {GDK_ENTER_NOTIFY, false, true},
      {GDK_LEAVE_NOTIFY, false, true},
      {GDK_FOCUS_CHANGE, false, true},
      {GDK_DELETE, false, true},
      {GDK_TOUCH_BEGIN, false, false},
      {GDK_DRAG_ENTER, false, false},
      {GDK_DROP_START, false, false},
      {GDK_GRAB_BROKEN, false, true},
      {GDK_TOUCHPAD_PINCH, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HeldInput::PassesThrough(c.type), c.passes) << "event type " << c.type;

  test::EnsureGtk();
  Gtk::Window window;
  window.set_default_size(100, 100);
  window.show();
  ASSERT_TRUE(test::PumpUntil([&] { return window.get_mapped(); }));
  test::PumpFor(milliseconds(50));
  // The window's own handlers see the events and stop them there, so that
  // a close request or a key does nothing more.
  std::vector<GdkEventType> seen;
  const auto record = [&](GdkEvent* event) {
    if (event->any.send_event) seen.push_back(event->type);
    return event->any.send_event != 0;
  };
  window.signal_event().connect(record, false);
  window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        seen.push_back(GDK_EXPOSE);
        return false;
      },
      false);

  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  HeldInput held(window);
  held.Started();
  std::vector<GdkEventType> passing, holding;
  for (const Case& c : cases) {
    if (!c.sent) continue;
    (c.passes ? passing : holding).push_back(c.type);
    GdkEvent* event = gdk_event_new(c.type);
    event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->any.send_event = TRUE;
    if (c.type == GDK_EXPOSE) {
      event->expose.area = {0, 0, 10, 10};
      event->expose.region = cairo_region_create_rectangle(&event->expose.area);
    }
    const bool keys = c.type == GDK_KEY_PRESS || c.type == GDK_KEY_RELEASE || c.type == GDK_FOCUS_CHANGE;
    gdk_event_set_device(event, keys ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat));
    gdk_event_put(event);
    gdk_event_free(event);
  }
  held.Wake();
  const std::vector<GdkEventType> duringWake = seen;
  EXPECT_EQ(held.HeldCount(), holding.size());
  seen.clear();
  held.Finished();
  test::PumpFor(milliseconds(50));

  // The window is redrawn for the exposure, perhaps more than once.
  std::vector<GdkEventType> passed;
  for (GdkEventType type : duringWake)
    if (passed.empty() || type != GDK_EXPOSE || passed.back() != GDK_EXPOSE) passed.push_back(type);
  EXPECT_EQ(passed, passing);
  EXPECT_EQ(seen, holding);
}

GdkEvent* WindowEvent(Gtk::Window& window, GdkEventType type) {
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  if (type == GDK_KEY_PRESS) {
    event->key.keyval = GDK_KEY_a;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  }
  return event;
}

TEST(HeldInputTest, APressOnTheEnabledExitButtonOrTheCloseRequestAbandonsTheTransfer) {
  test::EnsureGtk();
  Gtk::Window window;
  // The close request is replayed to the window after each case: it stays.
  window.signal_delete_event().connect([](GdkEventAny*) { return true; }, false);
  Gtk::Box box;
  PictureButton exitButton, otherButton;
  exitButton.set_size_request(32, 32);
  otherButton.set_size_request(32, 32);
  box.add(exitButton);
  box.add(otherButton);
  window.add(box);
  window.show_all();
  ASSERT_TRUE(test::PumpUntil([&] { return window.get_mapped() && exitButton.get_realized(); }));
  HeldInput held(window);
  held.SetExitButton(&exitButton);

  struct Case {
    const char* name;
    std::function<GdkEvent*()> event;
    bool exitEnabled;
    bool abandons;
  };
  const Case cases[] = {
      {"first button pressed on the exit button", [&] { return test::ButtonEvent(exitButton, GDK_BUTTON_PRESS, 1); },
       true, true},
      {"first button pressed on the disabled exit button",
       [&] { return test::ButtonEvent(exitButton, GDK_BUTTON_PRESS, 1); }, false, false},
      {"third button pressed on the exit button", [&] { return test::ButtonEvent(exitButton, GDK_BUTTON_PRESS, 3); },
       true, false},
      {"first button released on the exit button", [&] { return test::ButtonEvent(exitButton, GDK_BUTTON_RELEASE, 1); },
       true, false},
      {"first button pressed on another button", [&] { return test::ButtonEvent(otherButton, GDK_BUTTON_PRESS, 1); },
       true, false},
      {"the window's close request", [&] { return WindowEvent(window, GDK_DELETE); }, true, true},
      {"a key press", [&] { return WindowEvent(window, GDK_KEY_PRESS); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exitButton.SetEnabled(c.exitEnabled);
    const std::uint64_t leaveRequests = held.LeaveRequests();
    held.Started();
    EXPECT_FALSE(held.Abandoned()) << "a transfer starts afresh";
    GdkEvent* event = c.event();
    gdk_event_put(event);
    gdk_event_free(event);
    held.Wake();
    EXPECT_EQ(held.HeldCount(), 1u) << "held like any input";
    EXPECT_EQ(held.Abandoned(), c.abandons);
    held.Finished();
    EXPECT_EQ(held.HeldCount(), 0u);
    EXPECT_EQ(held.Abandoned(), c.abandons) << "still so once the held input is handed back";
    EXPECT_EQ(held.LeaveRequests() - leaveRequests, c.abandons ? 1u : 0u);
    test::PumpFor(milliseconds(20));
  }
  held.Started();
  EXPECT_FALSE(held.Abandoned()) << "the next transfer is not abandoned by an old press";
  held.Finished();
}

// ---------------------------------------------------------------- download

// The program as a process of its own, in a download run whose first
// picture the server holds back, or whose first picture comes at once and
// then takes seconds in the picture test.
class ResponsiveRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other_.Connected());
    // A blinking caret in the output folder box would make two pictures of
    // the same window differ; the program reads its toolkit settings from
    // the folder the environment names.
    std::filesystem::create_directories(config_.Path() / "gtk-3.0");
    test::WriteFile(config_.Path() / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-cursor-blink=false\n");
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    pictures_ = std::make_unique<test::TestServer>(test::Transport::kHttp);
    std::string held;
    // More than go out at once to one host, so that a request sent after
    // the exit would show.
    for (int i = 0; i < kHeldPictures; ++i) {
      const std::string path = "/held" + std::to_string(i) + ".png";
      const std::string png = test::EncodedPicture("png", 6, 6 + i);
      pictures_->Handle(path, [this, png](const httplib::Request&, httplib::Response& response) {
        pictures_->Pause(kRunHold);
        answered_ = true;
        response.set_content(png, "image/png");
      });
      held += "<img src=\"" + pictures_->Url(path) + "\">";
    }
    heldPage_ = "<html>" + held;
    pictures_->ServeBytes("/slow.png", test::SlowPng(16000, 16000), "image/png");
    slowPage_ = "<html><img src=\"" + pictures_->Url("/slow.png") + "\">" + held;
    search_ = std::make_unique<test::TestServer>(test::Transport::kHttps, test::kTestSearchPort);
  }

  OtherClient other_;
  std::atomic<bool> answered_{false};
  std::unique_ptr<test::TestServer> pictures_;
  std::unique_ptr<test::TestServer> search_;
  std::string heldPage_;
  std::string slowPage_;
  test::TempDir dir_;
  test::TempDir config_;
};

TEST_F(ResponsiveRunTest, TheWindowIsDrawnDuringADownloadOrAPictureTestAndExitEndsItAtOnce) {
  struct Case {
    const char* name;
    bool pictureTest;  // else the held download
  };
  const Case cases[] = {{"held download", false}, {"long picture test", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answered_ = false;
    search_->ServeBytes("/search", c.pictureTest ? slowPage_ : heldPage_, "text/html");
    search_->ClearRequests();
    pictures_->ClearRequests();
    ProgramProcess program(PIXHARBOR_TESTHOST);
    ASSERT_TRUE(program.Started());
    const auto window = test::FindWindow("^Pixharbor v", program.Pid());
    ASSERT_TRUE(window.has_value());
    const Rect area = other_.WindowArea(*window);
    const test::ScreenPoint origin{area.x, area.y};

    test::StartRunByMouse(origin, *search_, *pictures_, dir_.Folder());
    if (HasFatalFailure()) return;

    // The first picture is on its way, or in the worker; the window shows
    // the run's start.
    if (c.pictureTest) {
      ASSERT_TRUE(program.WaitForBusyChild(test::kStateBound)) << "the picture test runs in the worker";
    }
    // As many requests as may be under way to one host: the held ones, and
    // the slow picture that has come.
    const std::size_t sent = kPerHost + (c.pictureTest ? 1 : 0);
    ASSERT_TRUE(pictures_->WaitForRequests(sent, test::kStateBound));
    const auto before = SettledShot(other_, area);
    // The cover is the server's own drawing, done once it is mapped.
    other_.Cover(area);
    const auto covered = other_.Shot(area);
    other_.Uncover();
    const bool redrawn = WaitForShot(other_, area, before);
    // Still under way: the server has not answered, or the worker still
    // works.
    const bool heldThrough = c.pictureTest ? program.WaitForBusyChild(milliseconds(500)) : !answered_;
    test::ClickAt(Centre(origin, "Image2"));
    // The held picture comes only after the test; the picture test takes
    // seconds: well before its end, even in a slow build.
    const int earlyStatus = program.WaitForExit(c.pictureTest ? milliseconds(1500) : milliseconds(test::kStateBound));
    const bool answeredBeforeTheEnd = !c.pictureTest && answered_;

    EXPECT_EQ(earlyStatus == -1 ? program.WaitForExit() : earlyStatus, 0);
    ASSERT_TRUE(heldThrough) << "the download or the test ended before the steps were done";
    EXPECT_EQ(earlyStatus, 0) << "the exit button gave up the download or the test and ended the program";
    EXPECT_FALSE(answeredBeforeTheEnd) << "the program ended before the server answered";
    EXPECT_GT(DifferingPixels(before, covered), static_cast<std::size_t>(area.width) * area.height / 2);
    EXPECT_TRUE(redrawn) << "the uncovered window is drawn in full";
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(pictures_->RequestCount(), sent) << "nothing is fetched after the exit";
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path())) << "the picture in flight is not kept";
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) std::filesystem::remove_all(entry);
  }
}

}  // namespace
}  // namespace pixharbor
