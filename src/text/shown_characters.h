// What the page view shows for each character: every character on the
// grid of cells the wrapping counts with, nothing that a font would draw
// wider or that would break a row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace pixharbor {

// Appends what unit `u`, whose bytes start at `bytes`, shows as: a byte
// that is not valid UTF-8 as U+FFFD; a tab as a blank; other control codes
// (NUL included; fonts draw them as wide hex boxes) and the line and
// paragraph separators (which would break the row) as U+FFFD; any other
// character as itself.  So every unit shows as exactly one character.
void AppendShownUnit(std::string& out, const Utf8Unit& u, const char* bytes);

// Bytes [from, to) of `line` (unit boundaries) as shown.
void AppendShownBytes(std::string& out, std::string_view line, std::size_t from, std::size_t to);

}  // namespace pixharbor
