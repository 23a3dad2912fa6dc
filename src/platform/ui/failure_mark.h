// The mark of a failure in the window's lists and page view: a themed
// symbolic warning icon, drawn in the text colour of whatever theme is in
// use (dark, high contrast, a selected row), whose reason is told by a
// tooltip and by the accessible description of what carries it.
#pragma once

#include <gtk/gtk.h>

namespace pixharbor {

// The icon of a failure mark.
inline constexpr const char* kFailureIconName = "dialog-warning-symbolic";

// A pixbuf cell renderer for the mark.  Before it draws a row, its cell
// data function sets the icon name and the row's reason with
// SetFailureCellReason; the accessible object of a cell it draws takes that
// reason as its description (and "failed" as its name); the cell of a row
// without a mark has no name and cannot take the focus.  The accessible
// objects are made only when assistive technology asks for a cell, so
// marks cost nothing there until then.
GtkCellRenderer* FailureMarkRendererNew();

// The reason of the row being drawn or described (null or empty: none).
void SetFailureCellReason(GtkCellRenderer* renderer, const char* reason);

// The mark at the end of an entry, for a failure of what the entry names:
// the reason (null or empty: none, and no mark) is the icon's tooltip and
// the entry's accessible description.
void SetEntryFailureMark(GtkEntry* entry, const char* reason);

}  // namespace pixharbor
