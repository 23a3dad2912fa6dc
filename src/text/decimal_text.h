// Numbers written into text that a parser reads back (a style sheet, a
// protocol): the decimal mark is a point under every locale.  The C and
// C++ library's own formatting (std::to_string of a double, printf's %f,
// streams imbued with the global locale) follows LC_NUMERIC and writes
// "96,000000" under de_DE, fr_FR, ru_RU or tr_TR, which GTK's CSS parser
// refuses.
#pragma once

#include <string>

namespace pixharbor {

// The shortest text in plain decimal notation that reads back as exactly
// `value`: "96", "120", "82.56", "-0.5"; no exponent, no grouping, a point
// as the decimal mark whatever the locale.  `value` must be finite.
std::string DecimalText(double value);

}  // namespace pixharbor
