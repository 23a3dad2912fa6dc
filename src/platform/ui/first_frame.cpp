#include "platform/ui/first_frame.h"

#include <gdk/gdk.h>

#include <memory>

namespace pixharbor {
namespace {

// One wait: the frame clock it listens to and its two connections.
struct FrameWait {
  std::function<void()> action;
  GdkFrameClock* clock = nullptr;
  gulong painted = 0;
  sigc::connection realized;
  sigc::connection unrealized;

  void Stop() {
    if (clock != nullptr && painted != 0) g_signal_handler_disconnect(clock, painted);
    if (clock != nullptr) g_object_unref(clock);
    clock = nullptr;
    painted = 0;
  }
  ~FrameWait() { Stop(); }
};

}  // namespace

void AfterFirstFrame(Gtk::Widget& window, std::function<void()> action) {
  // The wait belongs to the widget's realize handler; it ends with the
  // action or when the window is unrealized before drawing.
  auto wait = std::make_shared<FrameWait>();
  wait->action = std::move(action);
  Gtk::Widget* widget = &window;
  auto listen = [wait, widget] {
    if (wait->clock != nullptr || !wait->action) return;
    GdkFrameClock* clock = gdk_window_get_frame_clock(widget->get_window()->gobj());
    if (clock == nullptr) return;
    wait->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    // gtkmm does not wrap "after-paint": the moment the frame is drawn.
    wait->painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                       auto* self = static_cast<FrameWait*>(data);
                                       auto action = std::move(self->action);
                                       self->action = nullptr;
                                       self->Stop();
                                       // The connections hold the wait: `self` is gone after them.
                                       sigc::connection realized = self->realized;
                                       sigc::connection unrealized = self->unrealized;
                                       realized.disconnect();
                                       unrealized.disconnect();
                                       if (action) action();
                                     }),
                                     wait.get());
  };
  wait->unrealized = window.signal_unrealize().connect([wait] { wait->Stop(); });
  if (window.get_realized()) listen();
  wait->realized = window.signal_realize().connect(listen, true);
}

}  // namespace pixharbor
