// Shaped text put on the page view's grid of character cells.
#pragma once

#include <pango/pango.h>

namespace pixharbor {

// Puts every character of the first line of `layout` on a grid of cells
// `cellWidth` Pango units wide, a wide character on two (character_cells.h).
// Glyphs from fallback fonts (CJK, U+FFFD, symbols) have advances of their
// own, which would push the rest of the row off the grid and past the
// view's edge; each cluster is given the width of its cells and its glyphs
// are centred in it.
void SnapToCells(PangoLayout* layout, double cellWidth);

}  // namespace pixharbor
