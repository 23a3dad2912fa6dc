// Text of unknown bytes made fit for the toolkit, which takes only UTF-8
// and, in most of its calls, a C string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pixharbor {

// The program's one cleaner: bytes made displayable.  Valid UTF-8 is kept;
// every byte that is not part of a valid character (see utf8.h) becomes
// U+FFFD, and so does every NUL.  NUL is valid UTF-8, but the toolkit reads
// most text as a C string, which a NUL would cut short: a dialog, a list row
// or a pasted selection would lose everything after it.  The result never
// holds a NUL byte.
std::string DisplayText(std::string_view bytes);

// Whether DisplayText keeps `bytes` as they are: valid UTF-8 without NUL.
bool IsDisplayText(std::string_view bytes);

// A row of a list shows at most this many bytes of its line: far more than
// the widest row can show (about 150 characters), and few enough that a
// screen of such rows, wide characters and all, is shaped within a frame
// or two while scrolling (twice as many bytes take twice as long).
inline constexpr std::size_t kShownBytes = 2048;

// What a list row shows for `bytes`, each character as the page view shows
// it (see AppendShownBytes: stray bytes and control codes as U+FFFD, a tab
// as a blank): the whole line when it has at most `limit` bytes; otherwise
// its first `limit` bytes at most (never cutting a character in two, see
// Utf8Cut) followed by U+2026 "…".
std::string ShownText(std::string_view bytes, std::size_t limit = kShownBytes);

}  // namespace pixharbor
