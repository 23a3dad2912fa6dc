// What the window manager draws around a window and lets the user do with
// it.
#pragma once

#include <gdkmm/window.h>

namespace pixharbor {

// Sets the decorations and the functions of `window` (realized, not yet
// mapped) together.  On X11 both are one property, written once: GDK reads
// the property back before each of its two changes, a round trip to the
// server each.
void SetWindowManagerHints(const Glib::RefPtr<Gdk::Window>& window, Gdk::WMDecoration decorations,
                           Gdk::WMFunction functions);

}  // namespace pixharbor
