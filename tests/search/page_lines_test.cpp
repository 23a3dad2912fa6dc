// SplitPageLines and JoinPageLines: the page body as lines and back; and
// TakePageLines, both in one pass.
#include "search/page_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixharbor::test {
namespace {

// TakePageLines gives the lines of SplitPageLines and leaves the body as
// JoinPageLines joins them.
void ExpectTakenAsSplitAndJoined(const std::string& body) {
  std::string taken = body;
  const std::vector<std::string> lines = TakePageLines(taken);
  ASSERT_EQ(lines, SplitPageLines(body)) << testing::PrintToString(body);
  ASSERT_EQ(taken, JoinPageLines(lines)) << testing::PrintToString(body);
}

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
    ExpectTakenAsSplitAndJoined(c.body);
  }
}

// The rule read byte by byte: a line ends at CR or LF, CR LF is one break.
std::vector<std::string> ReferenceLines(const std::string& body) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r' && body[i] != '\n') {
      line += body[i];
      continue;
    }
    lines.push_back(line);
    line.clear();
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(SplitPageLinesTest, EveryMixOfBreaksAsTheRuleReadsIt) {
  // Every body of up to eight bytes from a text byte, CR and LF.
  const char alphabet[] = {'a', '\r', '\n'};
  for (std::size_t length = 0; length <= 8; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) count *= 3;
    for (std::size_t n = 0; n < count; ++n) {
      std::string body;
      for (std::size_t i = 0, k = n; i < length; ++i, k /= 3) body += alphabet[k % 3];
      ASSERT_EQ(SplitPageLines(body), ReferenceLines(body)) << testing::PrintToString(body);
      ExpectTakenAsSplitAndJoined(body);
    }
  }
  // Long lines with breaks far apart, and many breaks of one kind between
  // the other kind's.
  std::string body(100000, 'x');
  body[10] = '\n';
  body[50000] = '\r';
  body[50001] = '\n';
  body[99999] = '\r';
  std::string breaks = "a\n";
  for (int i = 0; i < 1000; ++i) breaks += "\r";
  breaks += "\nb";
  for (const std::string& text : {body, breaks}) {
    EXPECT_EQ(SplitPageLines(text), ReferenceLines(text));
    ExpectTakenAsSplitAndJoined(text);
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
