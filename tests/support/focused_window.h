// A test fixture that shows a window of the program's with the keyboard
// focus, as the user sees it: without it GTK draws the dimmed backdrop
// colours and the keys the X server sends go nowhere.  There is no window
// manager under the test X server, so nobody else gives the window the
// keyboard.
//
// Include this header after every gtkmm header: it includes Xlib's, whose
// macros clash with theirs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "gtk_fixture.h"
#include "x11_session.h"

// Xlib comes after the gtkmm headers: its macros clash with theirs.
#include <gdk/gdkx.h>

namespace pixharbor::test {

// Makes a Window, shows it and waits until it has the keyboard focus; takes
// it from the X server again at the end, so that a later test that finds
// windows by title does not find it.
template <typename Window>
class FocusedWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGtk();
    form_ = std::make_unique<Window>();
    form_->show();
    ASSERT_TRUE(PumpUntil([&] { return form_->get_mapped() && form_->get_allocated_width() > 1; }));
    // The map request must have reached the server before the focus can.
    gdk_display_sync(form_->get_display()->gobj());
    ASSERT_TRUE(FocusWindow(gdk_x11_window_get_xid(form_->get_window()->gobj())));
    ASSERT_TRUE(PumpUntil([&] { return form_->has_toplevel_focus(); }, std::chrono::seconds(10)));
  }
  void TearDown() override {
    // The window goes from the server now, not at this process's next turn
    // of the main loop.
    form_.reset();
    gdk_display_sync(gdk_display_get_default());
  }

  std::unique_ptr<Window> form_;
};

}  // namespace pixharbor::test
