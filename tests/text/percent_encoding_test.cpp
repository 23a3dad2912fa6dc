// Tests of the percent-encoding writer: which bytes each set keeps, and the
// form of every escape.
#include "text/percent_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pixharbor::test {
namespace {

TEST(PercentEncoding, EachSetKeepsItsBytesAndEscapesTheRest) {
  struct Case {
    std::string bytes;
    PercentKeep keep;
    std::string encoded;
  };
  const Case cases[] = {
      {"", PercentKeep::Unreserved, ""},
      {"", PercentKeep::Printable, ""},
      {"AZaz09-._~", PercentKeep::Unreserved, "AZaz09-._~"},
      {"AZaz09-._~", PercentKeep::Printable, "AZaz09-._~"},
      // What would add, cut or escape a part of a query.
      {"a&b=c#d%e+f", PercentKeep::Unreserved, "a%26b%3Dc%23d%25e%2Bf"},
      {"a&b=c#d%e+f", PercentKeep::Printable, "a&b=c#d%e+f"},
      {"!\"$'()*,/:;<>?@[\\]^`{|}", PercentKeep::Unreserved,
       "%21%22%24%27%28%29%2A%2C%2F%3A%3B%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"!\"$'()*,/:;<>?@[\\]^`{|}", PercentKeep::Printable, "!\"$'()*,/:;<>?@[\\]^`{|}"},
      // The blank, control bytes and DEL cannot stand in either.
      {"a b\tc\r\nd\x7F", PercentKeep::Unreserved, "a%20b%09c%0D%0Ad%7F"},
      {"a b\tc\r\nd\x7F", PercentKeep::Printable, "a%20b%09c%0D%0Ad%7F"},
      {std::string("a\0b", 3), PercentKeep::Printable, "a%00b"},
      // UTF-8 goes byte by byte, in upper-case hex.
      {"r\xC3\xA9sum\xC3\xA9", PercentKeep::Unreserved, "r%C3%A9sum%C3%A9"},
      {"https://h/\xE2\x82\xAC.jpg", PercentKeep::Printable, "https://h/%E2%82%AC.jpg"},
      {"\x80\xFF", PercentKeep::Printable, "%80%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncoded(c.bytes, c.keep), c.encoded) << c.bytes;
    std::string appended = "kept+";
    AppendPercentEncoded(appended, c.bytes, c.keep);
    EXPECT_EQ(appended, "kept+" + c.encoded) << c.bytes;
  }
}

TEST(PercentEncoding, EveryByteIsItselfOrItsUpperCaseHexEscape) {
  for (const PercentKeep keep : {PercentKeep::Unreserved, PercentKeep::Printable}) {
    for (int value = 0; value < 256; ++value) {
      const char byte = static_cast<char>(value);
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned>(value));
      const std::string expected = KeepsAsIs(keep, byte) ? std::string(1, byte) : std::string(escape);
      EXPECT_EQ(PercentEncoded(std::string_view(&byte, 1), keep), expected) << value;
    }
  }
  // Unreserved is the smaller set: whatever it keeps, Printable keeps too.
  int unreserved = 0;
  int printable = 0;
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    unreserved += KeepsAsIs(PercentKeep::Unreserved, byte);
    printable += KeepsAsIs(PercentKeep::Printable, byte);
    if (KeepsAsIs(PercentKeep::Unreserved, byte)) {
      EXPECT_TRUE(KeepsAsIs(PercentKeep::Printable, byte)) << value;
    }
  }
  EXPECT_EQ(unreserved, 26 + 26 + 10 + 4);
  EXPECT_EQ(printable, 0x7E - 0x21 + 1);
}

}  // namespace
}  // namespace pixharbor::test
