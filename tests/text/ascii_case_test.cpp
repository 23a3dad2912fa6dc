// Tests of ASCII letter case: the letters A to Z only.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

TEST(LowerAscii, LowersOnlyTheAsciiCapitals) {
  static_assert(LowerAscii('A') == 'a' && LowerAscii('Z') == 'z' && LowerAscii('@') == '@' && LowerAscii('[') == '[');
  struct Case {
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"", ""},
      {"JPG", "jpg"},
      {"HtTpS:", "https:"},
      {"already lower 09-_.", "already lower 09-_."},
      // Bytes beyond ASCII stay, whether UTF-8 (a capital A with diaeresis)
      // or Latin-1 (the same letter in one byte).
      {"\xC3\x84PNG\xC4", "\xC3\x84png\xC4"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(LowerAscii(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace pixharbor::test
