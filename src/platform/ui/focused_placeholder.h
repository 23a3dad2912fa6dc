// An entry's placeholder shown while it has the focus too.  GTK 3 shows an
// entry's placeholder only while the entry is empty and does not have the
// focus; the field the window starts in would then open blank and
// unlabelled.
#pragma once

#include <gtkmm.h>

namespace pixharbor {

// Draws `entry`'s placeholder text while the entry is empty and has the
// focus, where and as GTK draws it without the focus.
void ShowPlaceholderWhileFocused(Gtk::Entry& entry);

}  // namespace pixharbor
