// BuildQueryText: the query value made from the include and exclude words.
#include "search/query_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

struct Case {
  std::string include;
  std::string exclude;
  std::string expected;
};

TEST(BuildQueryTextTest, WordsAndSeparators) {
  const Case cases[] = {
      {"  red car \t", "", "red+car"},
      {"red car", "cat -dog", "red+car+-cat+-dog"},
      {"red", "cat", "red+-cat"},
      {"red", "\"big cat\"", "red+-big+-cat"},
      {"red", "cat  dog", "red+-cat+-+-dog"},
      {"red", "a+b c-d", "red+-ab+-cd"},
      {"red", "-", "red+-"},
      {"red", "   ", "red-"},
      {"red", "\"\"", "red-"},
      {"red", "cat \"", "red+-cat"},
      {"red", "\" cat", "red+-+-cat"},
      {"   ", "", ""},
      {"   ", "cat", "+-cat"},
      // Inner blanks of the include text each become a "+".
      {"red  car", "", "red++car"},
      // The exclude text is trimmed before its words are cut.
      {"red", "\t cat dog \n", "red+-cat+-dog"},
      // Low bytes left at the end once the double quotes are removed are trimmed off.
      {"red", "cat \"\t\"", "red+-cat+-"},
      {"red", "cat\t\"", "red+-cat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildQueryText(c.include, c.exclude), c.expected) << '"' << c.include << "\" / \"" << c.exclude << '"';
  }
}

TEST(BuildQueryTextTest, WordBytesArePercentEncoded) {
  const Case cases[] = {
      {"c++", "", "c%2B%2B"},
      {"R&D", "", "R%26D"},
      {"C#", "", "C%23"},
      {"100%", "", "100%25"},
      {"a-b.c_d~e", "", "a-b.c_d~e"},
      {"say \"hi\"", "", "say+%22hi%22"},
      {"a=b/c?d", "", "a%3Db%2Fc%3Fd"},
      {"tab\there", "", "tab%09here"},
      {"caf\xC3\xA9", "", "caf%C3%A9"},
      {"red", "R&D C#", "red+-R%26D+-C%23"},
      {"red", "100% c++", "red+-100%25+-c"},
      {"red", "\xE2\x82\xAC", "red+-%E2%82%AC"},
      {"red", "a\tb", "red+-a%09b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildQueryText(c.include, c.exclude), c.expected) << '"' << c.include << "\" / \"" << c.exclude << '"';
  }
}

}  // namespace
}  // namespace pixharbor::test
