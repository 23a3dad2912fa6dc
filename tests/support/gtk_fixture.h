// Helpers for tests that drive real windows and widgets under an X server.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/widget.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace pixharbor::test {

inline void EnsureGtk() {
  static const bool ready = [] {
    int argc = 0;
    if (gtk_init_check(&argc, nullptr) == 0) return false;
    // Creating the application object sets up gtkmm's own wrappers.
    static auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".Test", Gio::APPLICATION_NON_UNIQUE);
    return true;
  }();
  ASSERT_TRUE(ready) << "no X display: run the GUI tests under Xvfb";
}

// Sets up the toolkit before any test object is made, for test programs
// whose fixtures hold widgets as members.
class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureGtk(); }
};

// Runs the main loop until `done` holds or `timeout` has passed.  The
// default bound is for a loaded machine: the suite runs a test on every core.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

// Calls `ask` (which is to make `widget` draw: a queued draw, a show) and
// runs the main loop until `widget` has drawn; false when it never did.
inline bool PumpUntilDrawn(Gtk::Widget& widget, const std::function<void()>& ask) {
  bool drawn = false;
  auto watch = widget.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      false);
  ask();
  const bool done = PumpUntil([&] { return drawn; });
  watch.disconnect();
  return done;
}

// Press and release the first mouse button over a widget, as the X server
// would deliver them.
inline void Click(Gtk::Widget& widget) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = 4;
    event->button.y = 4;
    event->button.button = 1;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget.gobj(), event);
    gdk_event_free(event);
  }
}

// A button event over a widget, made as the X server would deliver it, for
// the toolkit's queue (gdk_event_put): it reaches the widget through
// whatever handles the events at that moment.  The caller frees it.
inline GdkEvent* ButtonEvent(Gtk::Widget& widget, GdkEventType type, guint button) {
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = 4;
  event->button.y = 4;
  event->button.button = button;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  return event;
}

}  // namespace pixharbor::test
