// Characters as the page view shows them.
#include "text/shown_characters.h"

namespace pixharbor {

void AppendShownUnit(std::string& out, const Utf8Unit& u, const char* bytes) {
  const char32_t c = u.code;
  // Tested first because an invalid unit carries the code U+FFFD, which the control-code tests let
  // through, so the last branch would copy its raw byte.
  if (!u.valid) {
    out.append(kReplacementCharacter);
  } else if (c == '\t') {
    out.push_back(' ');
  } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
    out.append(kReplacementCharacter);
  } else {
    out.append(bytes, u.bytes);
  }
}

void AppendShownBytes(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = from;
  while (i < to) {
    // Printable ASCII shows as itself.
    std::size_t run = i;
    while (run < to && begin[run] >= 0x20 && begin[run] < 0x7F) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    // The run may have reached the end of the range, and DecodeUtf8 needs a byte to read at `i`.
    if (i >= to) break;
    const Utf8Unit u = DecodeUtf8(s, i);
    AppendShownUnit(out, u, s.data() + i);
    // At least 1, even for an invalid byte, so the loop moves on each time.
    i += u.bytes;
  }
}

}  // namespace pixharbor
