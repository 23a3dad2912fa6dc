// A GTK tree model over a list of byte lines that copies nothing: a row's
// text is made when the view asks for it, from the line's first bytes (see
// ShownText), so a list of a million lines is filled by appending strings
// and a line of many megabytes costs no more to show than a short one.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

#include "text/line_list.h"

namespace pixharbor {

// A new model (one reference, for the caller) over `lines`, which must
// outlive it.  The model has one column of type G_TYPE_STRING.  It does not
// watch `lines`: whoever changes them tells the model's views with
// LineModelAppended or, for any other change, by setting the model again
// after LineModelReset.
GtkTreeModel* LineModelNew(const LineList* lines);

// Tells the views that line `index` (the last one) was appended.
void LineModelAppended(GtkTreeModel* model, std::size_t index);

// Makes every iterator handed out so far invalid (after lines were removed).
void LineModelReset(GtkTreeModel* model);

// Lets go of the lines: from now on the model is empty, so that whoever
// still holds a reference to it (an accessible object) reads no lines that
// are gone.
void LineModelForget(GtkTreeModel* model);

}  // namespace pixharbor
