// Work that can wait until a window is on the screen: it runs once, when
// the main loop is idle after the first frame the window draws, and not at
// all if the window goes away before.
#pragma once

#include <gtkmm/widget.h>

#include <functional>

namespace pixharbor {

// Runs `action` once, after the first frame `window` draws.
void AfterFirstFrame(Gtk::Widget& window, std::function<void()> action);

}  // namespace pixharbor
