// The exact-size fields: CheckSizeFields and NormalizeSize.
#include "search/size_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

// One field that reads as a number is enough, blanks around it allowed, but a point or comma in
// either field refuses the pair. Passing is no promise that NormalizeSize succeeds: "2e3" and
// "inf" pass here and raise a conversion error there.
TEST(CheckSizeFieldsTest, Table) {
  struct Case {
    std::string width;
    std::string height;
    bool expected;
  };
  const Case cases[] = {
      {"1920", "1080", true},
      {"800", "abc", true},
      {"", "600", true},
      {"0", "0", true},
      {"2e3", "600", true},
      {"inf", "600", true},
      {" 1920 ", "\t", true},
      {"1.5", "600", false},
      {"600", "1.5", false},
      {"1,920", "1080", false},
      {"1080", "1,920", false},
      {"abc", "xyz", false},
      {"   ", "", false},
      {"", "", false},
      // A point in a text that is not a number refuses all the same.
      {"600", "a.b", false},
      {"600", "a,b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSizeFields(c.width, c.height), c.expected) << '"' << c.width << "\" x \"" << c.height << '"';
  }
}

// A field that is zero or not a number takes the other's value, so "0" x "600" gives 600 x 600.
// The result is rewritten as a plain integer: "+0800" becomes "800", and "-0007" with an empty
// height gives "-7" twice. When zero is all that is left, as for "0" x "abc", the answer is
// BothZero and not a pair.
TEST(NormalizeSizeTest, Table) {
  struct Case {
    std::string width;
    std::string height;
    std::variant<SizePair, BothZero> expected;
  };
  const Case cases[] = {
      {"1920", "1080", SizePair{"1920", "1080"}},
      {"800", "abc", SizePair{"800", "800"}},
      {"", "600", SizePair{"600", "600"}},
      {"0", "600", SizePair{"600", "600"}},
      {"600", "-0", SizePair{"600", "600"}},
      {"+0800", "-5", SizePair{"800", "-5"}},
      {"-0007", "", SizePair{"-7", "-7"}},
      {"2147483647", "-2147483648", SizePair{"2147483647", "-2147483648"}},
      {"000000000000000000001", "2", SizePair{"1", "2"}},
      {"0", "abc", BothZero{}},
      {"0", "0", BothZero{}},
      {"+0", "-00", BothZero{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeSize(c.width, c.height), c.expected) << '"' << c.width << "\" x \"" << c.height << '"';
  }
}

// The limits meet the table above: 2147483647 is accepted there and 2147483648 fails here.
TEST(NormalizeSizeTest, ConversionErrorNamesTheFirstBadText) {
  struct Case {
    std::string width;
    std::string height;
    std::string message;
  };
  const Case cases[] = {
      {"2e3", "600", "\"2e3\" is an invalid integer"},
      {"inf", "600", "\"inf\" is an invalid integer"},
      {"600", "1E+", "\"1E+\" is an invalid integer"},
      {"-NaN", "e5", "\"-NaN\" is an invalid integer"},
      // The height took the width's text, so the width is named.
      {"2e3", "abc", "\"2e3\" is an invalid integer"},
      // Outside the signed 32-bit range.
      {"2147483648", "600", "\"2147483648\" is an invalid integer"},
      {"600", "-2147483649", "\"-2147483649\" is an invalid integer"},
      {"99999999999999999999999", "600", "\"99999999999999999999999\" is an invalid integer"},
  };
  for (const Case& c : cases) {
    try {
      NormalizeSize(c.width, c.height);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "no error for \"" << c.width << "\" x \"" << c.height << '"';
    } catch (const IntegerConversionError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace pixharbor::test
