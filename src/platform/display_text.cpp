// Bytes made displayable as UTF-8.
#include "platform/display_text.h"

#include <glib.h>

namespace pixharbor {

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* bad = nullptr;
    // g_utf8_validate_len stops at the first invalid byte (and at NUL,
    // which it does not accept either).
    if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &bad)) {
      out.append(p, end);
      break;
    }
    out.append(p, bad);
    out.append("\xEF\xBF\xBD");  // U+FFFD for the one bad byte
    p = bad + 1;
  }
  return out;
}

}  // namespace pixharbor
