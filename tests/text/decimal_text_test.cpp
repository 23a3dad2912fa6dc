// Numbers written for parsers: a point as the decimal mark under a locale
// whose own mark is a comma, where the C library's formatting writes one.
#include "text/decimal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "locale_environment.h"

namespace pixharbor::test {
namespace {

TEST(DecimalText, WritesAPointUnderADecimalCommaLocale) {
  const ScopedNumericLocale comma("de_DE.UTF-8");
  if (!comma.Active()) GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine (localedef)";
  ASSERT_EQ(std::to_string(96.0), "96,000000") << "the C library writes this locale's decimal comma";
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {96.0, "96"},
      {120.0, "120"},
      {82.56, "82.56"},
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},     // no exponent
      {96.0 * 0.917, "88.03200000000001"},  // every digit the double needs to read back the same
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalText(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace pixharbor::test
