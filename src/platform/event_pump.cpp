// Redraws, event processing and pauses for long-running handlers.
#include "platform/event_pump.h"

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace pixharbor {

void Repaint(Gtk::Widget& widget) {
  // What changed since the last frame is already marked for drawing; this
  // draws it now.  Marking the whole widget again would redraw every
  // control of the window each time, for the same pixels.
  if (auto window = widget.get_window()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(window->gobj(), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

void ProcessMessages() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void SleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace pixharbor
