// Whether a text reads as a floating-point number in the program's number
// format ("." decimal point, "," thousands separator).
#pragma once

#include <string_view>

namespace pixharbor {

// True for an optionally signed decimal mantissa (digits with at most one
// ".", the digits may be missing) with an optional exponent, or for inf /
// nan in any case, after trimming, at most 255 bytes, and with no "," in
// the text at all.  The size of the value plays no part.
bool IsNumber(std::string_view text);

}  // namespace pixharbor
