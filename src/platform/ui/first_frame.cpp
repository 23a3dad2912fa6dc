#include "platform/ui/first_frame.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>

#include <memory>

namespace pixharbor {
namespace {

// One wait: the frame clock it listens to, the idle call that follows the
// frame, and its connections to the widget, which hold it.
struct FrameWait {
  std::function<void()> action;
  GdkFrameClock* clock = nullptr;
  gulong painted = 0;
  sigc::connection realized;
  sigc::connection unrealized;
  sigc::connection idle;

  void StopListening() {
    if (clock != nullptr && painted != 0) g_signal_handler_disconnect(clock, painted);
    if (clock != nullptr) g_object_unref(clock);
    clock = nullptr;
    painted = 0;
  }
  ~FrameWait() {
    StopListening();
    idle.disconnect();
  }
};

// After the frame: the action runs once the frame has gone out to the
// screen, when nothing else is waiting.
void OnPainted(GdkFrameClock*, gpointer data) {
  auto* self = static_cast<FrameWait*>(data);
  self->StopListening();
  // The connection to "unrealize" still holds the wait.
  sigc::connection realized = self->realized;
  realized.disconnect();
  self->idle = Glib::signal_idle().connect([self] {
    auto action = std::move(self->action);
    self->action = nullptr;
    self->idle = sigc::connection();  // ends by returning false
    sigc::connection unrealized = self->unrealized;
    unrealized.disconnect();  // `self` is gone after this
    if (action) action();
    return false;
  });
}

}  // namespace

void AfterFirstFrame(Gtk::Widget& window, std::function<void()> action) {
  auto wait = std::make_shared<FrameWait>();
  wait->action = std::move(action);
  Gtk::Widget* widget = &window;
  auto listen = [wait, widget] {
    if (wait->clock != nullptr || !wait->action) return;
    GdkFrameClock* clock = gdk_window_get_frame_clock(widget->get_window()->gobj());
    if (clock == nullptr) return;
    wait->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    // gtkmm does not wrap "after-paint": the moment the frame is drawn.
    wait->painted = g_signal_connect(clock, "after-paint", G_CALLBACK(OnPainted), wait.get());
  };
  // A window unrealized before its frame stops waiting until it is
  // realized again; one destroyed takes the wait with its connections.
  wait->unrealized = window.signal_unrealize().connect([wait] {
    wait->StopListening();
    wait->idle.disconnect();
  });
  if (window.get_realized()) listen();
  wait->realized = window.signal_realize().connect(listen, true);
}

}  // namespace pixharbor
