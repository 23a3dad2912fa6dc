// Tests of the cleaner that makes unknown bytes fit for the toolkit, and of
// the bounded text of a list row.
#include "text/display_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/shown_characters.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

// Marks go one per bad byte, not one per bad sequence: the cut-off \xE4\xB8 gives two, the four
// bytes above U+10FFFF give four. A failed lead byte uses up only itself and reading resumes at
// the next byte, so in \xE4\xC3\xA9 the \xE4 becomes a mark and \xC3\xA9 survives as a character.
// Control codes other than NUL pass unchanged here, unlike in ShownText.
TEST(DisplayText, KeepsValidUtf8AndMarksEveryBadByteAndEveryNul) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "plain text 123", "plain text 123"},
      {"line breaks and tabs stay", "a\r\nb\tc\n", "a\r\nb\tc\n"},
      {"other control codes stay", "\x01\x1B[0m\x7F", "\x01\x1B[0m\x7F"},
      {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"NUL", std::string("a\0b", 3), "a" + kMark + "b"},
      {"NULs only", std::string("\0\0", 2), kMark + kMark},
      {"NUL after a long ASCII run", std::string(40, 'x') + std::string("\0", 1), std::string(40, 'x') + kMark},
      {"NUL beside a bad byte", std::string("\0\xFF\0", 3), kMark + kMark + kMark},
      {"overlong form", "\xC0\xAF", kMark + kMark},
      {"overlong three-byte form", "\xE0\x80\xAF", kMark + kMark + kMark},
      {"encoded surrogate", "\xED\xA0\x80", kMark + kMark + kMark},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kMark + kMark + kMark + kMark},
      {"lead bytes that start nothing", "\xF5\xFF\xFE", kMark + kMark + kMark},
      {"lone continuation bytes",
       "a\x80\xBF"
       "b",
       "a" + kMark + kMark + "b"},
      {"truncated at the end", "ab\xE4\xB8", "ab" + kMark + kMark},
      {"truncated by ASCII", "\xE4\xB8x", kMark + kMark + "x"},
      {"a valid character after a stray lead byte", "\xE4\xC3\xA9", kMark + "\xC3\xA9"},
      {"Latin-1 text", "caf\xE9 cr\xE8me", "caf" + kMark + " cr" + kMark + "me"},
  };
  for (const Case& c : cases) {
    const std::string shown = DisplayText(c.bytes);
    EXPECT_EQ(shown, c.shown) << c.what;
    // A C string ends at its first NUL, so one left in would cut the text short wherever it is
    // passed on as a plain char pointer.
    EXPECT_EQ(shown.find('\0'), std::string::npos) << c.what;
    // The check and the cleaner have to agree: yes exactly when cleaning changes nothing.
    EXPECT_EQ(IsDisplayText(c.bytes), shown == c.bytes) << c.what;
    // Cleaned text passes the check itself, so cleaning it twice gives the same as cleaning it
    // once.
    EXPECT_TRUE(IsDisplayText(shown)) << c.what;
  }
}

// The limit counts stored bytes, not characters or shown bytes, and the ellipsis comes on top of
// it. With limit 8, "abcdefg" plus a two-byte character would be split at byte 8, so the cut moves
// back to 7. Stray continuation bytes are no character to move back over: of "abcd" and six \x80,
// four of the six stay as marks, where stepping back past them would leave only "abcd".
TEST(ShownText, KeepsShortLinesAndCutsLongOnesBeforeACharacterWithAnEllipsis) {
  const std::string e = "\xC3\xA9";        // two bytes
  const std::string cjk = "\xE4\xB8\xAD";  // three bytes
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"empty", "", 8, ""},
      {"short ASCII", "abc", 8, "abc"},
      {"exactly the limit", "abcdefgh", 8, "abcdefgh"},
      {"one byte over", "abcdefghi", 8, "abcdefgh" + kEllipsis},
      {"cut inside a two-byte character", "abcdefg" + e + "xyz", 8, "abcdefg" + kEllipsis},
      {"cut inside a three-byte character", "abcdef" + cjk + "xyz", 8, "abcdef" + kEllipsis},
      {"cut right after a character", "abcdef" + e + "xyz", 8, "abcdef" + e + kEllipsis},
      {"stray bytes in the kept part",
       "a\xFF"
       "bcdefghij",
       8, "a" + kMark + "bcdefg" + kEllipsis},
      {"a run of continuation bytes at the cut", "abcd\x80\x80\x80\x80\x80\x80", 8,
       "abcd" + kMark + kMark + kMark + kMark + kEllipsis},
      {"short line with a stray byte", "ab\xC3", 8, "ab" + kMark},
      {"NUL in the kept part", std::string("ab\0cdefghij", 11), 8, "ab" + kMark + "cdefg" + kEllipsis},
      // As the page view shows them: control codes as the mark, a tab as a
      // blank, the line separator (which would break the row) as the mark.
      {"control codes",
       "a\x01"
       "b\x1B"
       "c\x7F"
       "d",
       16, "a" + kMark + "b" + kMark + "c" + kMark + "d"},
      {"a C1 control code",
       "a\xC2\x85"
       "b",
       16, "a" + kMark + "b"},
      {"a tab", "a\tb", 16, "a b"},
      {"the line separator",
       "a\xE2\x80\xA8"
       "b",
       16, "a" + kMark + "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownText(c.bytes, c.limit), c.shown) << c.what;
  // A row shows what the page view shows for the same bytes.
  const std::string mixed = std::string("h\0t\x01p\t://\xFF\xC2\x9Bx\xE2\x80\xA9.jpg", 20);
  std::string inPage;
  AppendShownBytes(inPage, mixed, 0, mixed.size());
  // The 20 bytes have to fit within the default limit for the two to be equal, since the page text
  // gets no ellipsis.
  EXPECT_EQ(ShownText(mixed), inPage);
  // The list's own bound.
  const std::string longLine(kShownBytes + 1, 'x');
  EXPECT_EQ(ShownText(longLine), std::string(kShownBytes, 'x') + kEllipsis);
  // Dropping one x leaves exactly kShownBytes, which stays whole: the cut starts one byte past the
  // bound.
  EXPECT_EQ(ShownText(longLine.substr(1)), longLine.substr(1));
}

}  // namespace
}  // namespace pixharbor::test
