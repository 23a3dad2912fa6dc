// The two things a long-running handler asks of the toolkit: have a widget
// redrawn, and let the toolkit process the events that are waiting.
#pragma once

#include <gtkmm/widget.h>

namespace pixharbor {

// Brings `widget` up to date on the screen now, without waiting for the
// next frame.
void Repaint(Gtk::Widget& widget);

// Dispatches every event that is pending, then returns.
void ProcessMessages();

// Pauses the thread; no events are handled meanwhile.
void SleepMilliseconds(int milliseconds);

}  // namespace pixharbor
