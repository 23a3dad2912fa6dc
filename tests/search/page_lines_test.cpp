// SplitPageLines and JoinPageLines: the page body as lines and back.
#include "search/page_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixharbor::test {
namespace {

// Checks that a page body is cut at CR, LF or CR LF, and that joining drops these ends. CR
// followed by LF is one end, but LF followed by CR is two, so "a\n\rb" has an empty line in the
// middle. An end that closes the body opens no further line.
TEST(SplitPageLinesTest, Table) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n", {"a"}},
      {"a\n", {"a"}},
      {"a\r", {"a"}},
      {"a\r\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\n\n\r", {"", "", ""}},
      {"\r\n\r\n", {"", ""}},
      {"\n\ra", {"", "", "a"}},
      // Bytes pass unchanged: no character set, no other control byte cuts.
      {std::string("\xFF\0\t\v\f", 5) + "\n\xC3\xA9", {std::string("\xFF\0\t\v\f", 5), "\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitPageLines(c.body), c.lines) << testing::PrintToString(c.body);
  }
}

TEST(JoinPageLinesTest, JoinsWithNothingBetween) {
  EXPECT_EQ(JoinPageLines({}), "");
  EXPECT_EQ(JoinPageLines({"", ""}), "");
  EXPECT_EQ(JoinPageLines({"https://h/a", ".jpg", "", "x"}), "https://h/a.jpgx");
  // Six lines, two of them empty; the address cut by the lone CR comes out whole.
  const std::string body = "<a>\r\nhttp://h/\rb.png\n\n\r<b>";
  EXPECT_EQ(JoinPageLines(SplitPageLines(body)), "<a>http://h/b.png<b>");
}

}  // namespace
}  // namespace pixharbor::test
