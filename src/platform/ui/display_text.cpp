// Bytes made displayable as UTF-8.
#include "platform/ui/display_text.h"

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

std::string ShownText(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return DisplayText(bytes);
  // Back off to the start of the character the cut falls into; a run of
  // continuation bytes longer than a character has no start to back off to
  // and is cut where it is (those bytes are shown as U+FFFD either way).
  std::size_t cut = limit;
  for (std::size_t k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80; ++k) --cut;
  if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) cut = limit;
  std::string out = DisplayText(bytes.substr(0, cut));
  out.append("\xE2\x80\xA6");  // U+2026
  return out;
}

}  // namespace pixharbor
