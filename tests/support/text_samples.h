// Characters the text tests write their cases with, as UTF-8 bytes.
#pragma once

#include <string>

namespace pixharbor::test {

inline const std::string kMark = "\xEF\xBF\xBD";       // U+FFFD, shown for each byte that is no character
inline const std::string kEllipsis = "\xE2\x80\xA6";   // U+2026, the end of a shortened row
inline const std::string kTwoByte = "\xC3\xA9";        // e acute, one cell
inline const std::string kWide = "\xE4\xB8\xAD";       // a CJK character, two cells
inline const std::string kEmoji = "\xF0\x9F\x98\x80";  // wide as well

}  // namespace pixharbor::test
