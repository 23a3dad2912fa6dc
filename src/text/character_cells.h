// How many cells of a monospace grid a character takes: two for the wide
// (East Asian Wide and Fullwidth) characters, one for every other one.
// The table is that of the toolkit's Unicode data (GLib 2.74's
// g_unichar_iswide, unassigned code points of the wide blocks included),
// so that the page view's wrapping agrees with what the font draws.
#pragma once

#include "text/utf8.h"

namespace pixharbor {

// Whether `code` (a Unicode scalar value) is wide; below U+1100 none is.
bool IsWideCharacter(char32_t code);

// Cells of a character.
inline int CharacterCells(char32_t code) { return code >= 0x1100 && IsWideCharacter(code) ? 2 : 1; }

// Cells of a decoded unit: a byte shown as U+FFFD takes one.
inline int CellsOf(const Utf8Unit& unit) { return unit.valid ? CharacterCells(unit.code) : 1; }

}  // namespace pixharbor
