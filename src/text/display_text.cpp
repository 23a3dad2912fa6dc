// Bytes made displayable as UTF-8.
#include "text/display_text.h"

#include <cstring>

#include "text/shown_characters.h"
#include "text/utf8.h"

namespace pixharbor {

namespace {

// ASCII bytes [from, to) of `s`, each NUL as U+FFFD.
void AppendAscii(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  // Each pass copies the bytes up to the next NUL and then writes one U+FFFD for it: "a\0b" gives
  // "a", U+FFFD, "b". An empty range appends nothing, which happens when the text has a non-ASCII
  // byte at the current place.
  while (from < to) {
    const void* nul = std::memchr(s.data() + from, '\0', to - from);
    const std::size_t stop = nul == nullptr ? to : static_cast<const char*>(nul) - s.data();
    out.append(s.data() + from, stop - from);
    if (stop == to) break;
    out.append(kReplacementCharacter);
    from = stop + 1;
  }
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
  std::string out;
  // Only a starting size: U+FFFD takes three bytes, so each replaced byte makes the result longer
  // than the input.
  out.reserve(bytes.size());
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t run = AsciiRunEnd(begin + i, end) - begin;
    AppendAscii(out, bytes, i, run);
    i = run;
    // Text that ends in ASCII is used up here, and DecodeUtf8 needs a byte to read at i.
    if (i == bytes.size()) break;
    const Utf8Unit u = DecodeUtf8(bytes, i);
    if (u.valid) {
      out.append(bytes.data() + i, u.bytes);
    } else {
      out.append(kReplacementCharacter);
    }
    i += u.bytes;
  }
  return out;
}

bool IsDisplayText(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t run = AsciiRunEnd(begin + i, end) - begin;
    // The decoder would accept a NUL as valid, so it has to be looked for in the ASCII run.
    if (std::memchr(bytes.data() + i, '\0', run - i) != nullptr) return false;
    i = run;
    if (i == bytes.size()) break;
    const Utf8Unit u = DecodeUtf8(bytes, i);
    if (!u.valid) return false;
    i += u.bytes;
  }
  return true;
}

std::string ShownText(std::string_view bytes, std::size_t limit) {
  // Each character as the page view shows it, so that an address looks the
  // same in both.
  std::string out;
  const std::size_t kept = bytes.size() <= limit ? bytes.size() : Utf8Cut(bytes, limit);
  AppendShownBytes(out, bytes, 0, kept);
  // The mark comes on top of the limit, so a shortened text can be longer than `limit` bytes.
  if (bytes.size() > limit) out.append("\xE2\x80\xA6");  // U+2026
  return out;
}

}  // namespace pixharbor
