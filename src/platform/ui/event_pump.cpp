// Redraws, event processing and pauses for long-running handlers.
#include "platform/ui/event_pump.h"

#include <gtk/gtk.h>

#include <chrono>

#include "platform/waits/pause.h"

namespace pixharbor {

void Repaint(Gtk::Widget& widget) {
  // A size that changed since the last frame (a list that grew by a line)
  // is settled first, as the next frame would settle it: drawn before,
  // the window would be drawn with the old sizes now and all over again
  // at that frame.
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  if (gtk_widget_is_toplevel(top) && gtk_widget_get_visible(top)) gtk_container_check_resize(GTK_CONTAINER(top));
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

void SleepMilliseconds(int milliseconds) { Pause(std::chrono::milliseconds(milliseconds)); }

}  // namespace pixharbor
