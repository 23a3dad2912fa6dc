// IsNumber: which texts read as a number.
#include "search/is_number.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

struct Case {
  std::string text;
  bool expected;
};

TEST(IsNumberTest, Table) {
  const Case cases[] = {
      // Plain forms, and blanks or control bytes around them.
      {"1920", true},
      {" 800 ", true},
      {"\t\r\n800\x01", true},
      {"+5", true},
      {"-0", true},
      {"007", true},
      {"1.5", true},
      {".5", true},
      {"5.", true},
      // The digits may be missing altogether, around the point and before an exponent.
      {".", true},
      {"+.", true},
      {"-.e1", true},
      {"2e3", true},
      {"e5", true},
      {"1E+", true},
      {"1e-", true},
      {"E-7", true},
      {"1.5e+10", true},
      {"Inf", true},
      {"-NaN", true},
      {"+iNF", true},
      {"nan", true},
      {"", false},
      {"   ", false},
      {"+", false},
      {"-", false},
      {"1,920", false},
      {"12px", false},
      {"1 000", false},
      {"0x10", false},
      {"$10", false},
      {"E", false},
      {"1e", false},
      {"+e", false},
      {"1e+-5", false},
      {"1e5.", false},
      {"1ee5", false},
      {"1..5", false},
      {"1.2.3", false},
      {"--5", false},
      {"+-5", false},
      {"5+", false},
      {"infinity", false},
      {"in", false},
      {"nan5", false},
      {"-inf.", false},
      {"1e5 ", true},
      {"1 e5", false},
      {"\xD9\xA5", false},  // an Arabic-Indic digit is not a decimal digit here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(IsNumberTest, LengthCountsTrimmedBytes) {
  const std::string longest(255, '7');
  EXPECT_TRUE(IsNumber(longest));
  EXPECT_TRUE(IsNumber("  " + longest + "\n"));
  EXPECT_FALSE(IsNumber(longest + "7"));
  EXPECT_FALSE(IsNumber("+" + longest));
}

TEST(IsNumberTest, EmbeddedNulByteIsNotTrimmedInside) {
  EXPECT_TRUE(
      IsNumber(std::string("\0"
                           "12\0",
                           4)));
  EXPECT_FALSE(
      IsNumber(std::string("1\0"
                           "2",
                           3)));
}

}  // namespace
}  // namespace pixharbor::test
