// The program's one UTF-8 decoder, and the cut that keeps a character
// whole.  Strict UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, so that what is taken as valid is what every UTF-8 consumer
// (the toolkit included) accepts.  The decoder and the cut are inline: the
// page view runs them over every byte of pages of megabytes, and the file
// name rules are built on their own for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pixharbor {

// U+FFFD, shown for each byte that is not part of a valid character.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

inline bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One decoding step: a valid character (NUL included: it is valid UTF-8),
// or one byte that is not part of one, as U+FFFD.
struct Utf8Unit {
  char32_t code;
  int bytes;
  bool valid;
};

// The unit that starts at byte `i` (below s.size()).  After an invalid
// unit decoding goes on at the next byte, so a bad sequence costs one
// U+FFFD per byte and a valid character after it is never lost.
inline Utf8Unit DecodeUtf8(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t left = s.size() - i;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  int length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  if (left < static_cast<std::size_t>(length) || p[1] < lo || p[1] > hi) return {0xFFFD, 1, false};
  code = (code << 6) | (p[1] & 0x3F);
  for (int k = 2; k < length; ++k) {
    if (!IsUtf8Continuation(p[k])) return {0xFFFD, 1, false};
    code = (code << 6) | (p[k] & 0x3F);
  }
  return {code, length, true};
}

// Start of the unit that ends at `end` (a unit boundary, above 0).  Every
// byte that is not a continuation byte starts a unit, so the answer is
// found within the last four bytes.
std::size_t PreviousUtf8Unit(std::string_view s, std::size_t end);

// End of the run of ASCII bytes that starts at `p` (at most `stop`),
// eight bytes at a time.
inline const unsigned char* AsciiRunEnd(const unsigned char* p, const unsigned char* stop) {
  while (stop - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) break;
    p += 8;
  }
  while (p < stop && *p < 0x80) ++p;
  return p;
}

// Where to cut `text` to keep at most `maxBytes` bytes without cutting a
// character in two: text.size() when it fits, else `maxBytes` backed off
// to the start of the character the cut falls into.  A character takes at
// most four bytes, so a run of more continuation bytes has no start to back
// off to and is cut where it is.
inline std::size_t Utf8Cut(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t cut = maxBytes;
  for (int stepsBack = 0; stepsBack < 3 && cut > 0 && IsUtf8Continuation(text[cut]); ++stepsBack) --cut;
  if (IsUtf8Continuation(text[cut])) cut = maxBytes;
  return cut;
}

}  // namespace pixharbor
