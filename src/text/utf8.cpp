// Stepping back over UTF-8 units.
#include "text/utf8.h"

namespace pixharbor {

std::size_t PreviousUtf8Unit(std::string_view s, std::size_t end) {
  const std::size_t limit = end >= 4 ? end - 4 : 0;
  for (std::size_t q = end; q-- > limit;) {
    if (!IsUtf8Continuation(static_cast<unsigned char>(s[q]))) {
      // A lead byte whose character stops short of `end` leaves the bytes
      // after it as units of their own.
      return q + DecodeUtf8(s, q).bytes >= end ? q : end - 1;
    }
  }
  return end - 1;
}

}  // namespace pixharbor
