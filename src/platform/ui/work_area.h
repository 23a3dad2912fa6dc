// The room the desktop leaves a window on its monitor.
#pragma once

namespace pixharbor {

struct WorkArea {
  int width = 0, height = 0;  // in window units; 0 when unknown
};

// The work area of the primary monitor (the first one when none is
// primary): the monitor less panels and docks, less the room a title bar
// takes above a window's content when there is a window manager to draw
// one (on Wayland GTK draws it within the window).
WorkArea ContentWorkArea();

}  // namespace pixharbor
