// Tests of the UTF-8 decoder, the step back over a unit and the cut that
// keeps a character whole.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

// One input with the unit expected at its offset 0. The bytes may run on past that unit, so the
// expected length is stated apart from the input's size.
struct DecodeCase {
  const char* what;
  // A std::string built with an explicit length can hold a NUL; a plain C string would end at the
  // first byte of the NUL row.
  std::string bytes;
  char32_t code;
  // Bytes the unit takes up: 1 for "\r\n", where the line feed is left for the next call, and 1
  // for a truncated sequence of three.
  int length;
  bool valid;
};

// The first unit of each input.
const DecodeCase kDecodeCases[] = {
    {"ASCII", "a", U'a', 1, true},
    {"NUL is a valid character", std::string("\0x", 2), 0, 1, true},
    {"line feed", "\n", U'\n', 1, true},
    {"carriage return", "\r\n", U'\r', 1, true},
    {"DEL", "\x7F", 0x7F, 1, true},
    {"smallest two-byte", "\xC2\x80", 0x80, 2, true},
    {"e acute", "\xC3\xA9", 0xE9, 2, true},
    {"largest two-byte", "\xDF\xBF", 0x7FF, 2, true},
    {"smallest three-byte", "\xE0\xA0\x80", 0x800, 3, true},
    {"CJK", "\xE4\xB8\xAD", 0x4E2D, 3, true},
    {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
    {"first after the surrogates", "\xEE\x80\x80", 0xE000, 3, true},
    {"noncharacter U+FFFF is valid", "\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"smallest four-byte", "\xF0\x90\x80\x80", 0x10000, 4, true},
    {"emoji", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
    {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"overlong two-byte C0", "\xC0\xAF", 0xFFFD, 1, false},
    {"overlong two-byte C1", "\xC1\xBF", 0xFFFD, 1, false},
    {"overlong three-byte", "\xE0\x80\xAF", 0xFFFD, 1, false},
    {"overlong three-byte, highest", "\xE0\x9F\xBF", 0xFFFD, 1, false},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
    {"high surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
    {"low surrogate", "\xED\xBF\xBF", 0xFFFD, 1, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
    {"lead byte F5", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
    {"byte FF", "\xFF", 0xFFFD, 1, false},
    {"lone continuation byte", "\x80", 0xFFFD, 1, false},
    {"truncated two-byte", "\xC3", 0xFFFD, 1, false},
    {"truncated three-byte", "\xE4\xB8", 0xFFFD, 1, false},
    {"truncated four-byte", "\xF0\x9F\x98", 0xFFFD, 1, false},
    {"three-byte broken by ASCII", "\xE4\xB8x", 0xFFFD, 1, false},
    {"four-byte broken by a lead byte", "\xF0\x9F\xC3\xA9", 0xFFFD, 1, false},
};

TEST(Utf8Decode, TakesStrictUtf8AndOneByteOfAnythingElse) {
  for (const DecodeCase& c : kDecodeCases) {
    const Utf8Unit u = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(u.code, c.code) << c.what;
    // A bad unit is one byte long however many bytes its lead announced, so a loop that advances
    // by this length tries each following byte as a new start.
    EXPECT_EQ(u.bytes, c.length) << c.what;
    EXPECT_EQ(u.valid, c.valid) << c.what;
  }
}

TEST(Utf8Decode, GoesOnAtTheNextByteAfterABadOne) {
  // A stray lead byte before a valid character leaves the character whole.
  const std::string s = "\xE4\xC3\xA9";
  EXPECT_FALSE(DecodeUtf8(s, 0).valid);
  const Utf8Unit next = DecodeUtf8(s, 1);
  EXPECT_TRUE(next.valid);
  // 0xC3 carries the bits 3 and 0xA9 the bits 0x29, so the code is 3 * 64 + 41 = 233, which is
  // 0xE9.
  EXPECT_EQ(next.code, 0xE9u);
  // Decoding at an offset reads only the bytes from there to the end.
  EXPECT_EQ(DecodeUtf8("ab\xE4\xB8", 2).valid, false);
}

// Stepping back has to land on the boundaries that decoding forward gives. In C3 A9 80 the first
// two bytes form a whole character, so the step from 3 stops at 2 and does not run on to the lead
// byte at 0.
TEST(Utf8Decode, StepsBackToTheStartOfTheUnitBefore) {
  struct Case {
    const char* what;
    std::string bytes;
    // Offset just past the unit to step over, not the offset of its last byte.
    std::size_t end;
    std::size_t start;
  } cases[] = {
      {"ASCII", "ab", 2, 1},
      {"two-byte", "a\xC3\xA9", 3, 1},
      {"four-byte", "a\xF0\x9F\x98\x80", 5, 1},
      {"lone continuation byte is a unit", "a\x80", 2, 1},
      {"continuation after a complete character", "\xC3\xA9\x80", 3, 2},
      {"truncated sequence: each byte a unit", "a\xE4\xB8", 3, 2},
      {"a run of continuation bytes", "\x80\x80\x80\x80\x80", 5, 4},
      {"at the first byte", "\xE4\xB8\xAD", 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviousUtf8Unit(c.bytes, c.end), c.start) << c.what;
}

TEST(Utf8Cut, BacksOffToTheStartOfTheCharacterTheCutFallsInto) {
  const std::string cjk = "\xE4\xB8\xAD";
  struct Case {
    const char* what;
    std::string text;
    // A limit in bytes, not characters; when it exceeds the text's size, the cut is the size.
    std::size_t maxBytes;
    std::size_t cut;
  } cases[] = {
      {"fits", "abc", 3, 3},
      {"fits with room", "abc", 10, 3},
      {"empty", "", 0, 0},
      {"ASCII", "abcdef", 4, 4},
      {"before a character", "abc" + cjk, 3, 3},
      {"inside a character", "abc" + cjk, 4, 3},
      {"inside a character, last byte", "abc" + cjk, 5, 3},
      {"inside an emoji", "a\xF0\x9F\x98\x80z", 4, 1},
      {"at nothing", cjk, 0, 0},
      {"inside the first character", cjk, 2, 0},
      // Four or more continuation bytes are no character: cut where asked.
      {"a run of continuation bytes", "ab\x80\x80\x80\x80\x80", 6, 6},
      // Up to three are backed over whatever byte comes before them.
      {"three continuation bytes after ASCII", "ab\x80\x80\x80z", 4, 1},
  };
  // A cut stays put when the byte at it starts a character, and otherwise moves back. With "abc"
  // and the three-byte character, 3 falls on the lead byte and stays, while 5 falls on the last
  // byte and goes back to 3. The emoji needs the longest way back, three bytes from 4 to 1.
  for (const Case& c : cases) EXPECT_EQ(Utf8Cut(c.text, c.maxBytes), c.cut) << c.what;
}

TEST(AsciiRun, EndsAtTheFirstByteAboveAscii) {
  // The length 18 keeps the NUL in the string: sixteen characters, NUL and DEL, all of them ASCII.
  // The run also ends off a multiple of eight, so a scan taking eight bytes at once would still
  // have to find the exact byte.
  const std::string s = std::string("0123456789abcdef\0\x7F", 18) + "\x80rest";
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  EXPECT_EQ(AsciiRunEnd(begin, begin + s.size()) - begin, 18);
  // With no byte above ASCII in the range, the result is the range's end.
  EXPECT_EQ(AsciiRunEnd(begin, begin + 5) - begin, 5);
  // Starting on the 0x80 itself gives an empty run, so the pointer comes back unmoved.
  EXPECT_EQ(AsciiRunEnd(begin + 18, begin + s.size()) - begin, 18);
}

}  // namespace
}  // namespace pixharbor::test
