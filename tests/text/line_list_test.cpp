// LineList: the value of a vector of lines, the bytes shared between copies
// until one of them changes.
#include "text/line_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pixharbor::test {
namespace {

TEST(LineListTest, HoldsLinesAsAVectorWould) {
  // The length is given because the literal holds a NUL, at which a string built from the bare
  // pointer would end.
  const std::string bytes("\xFF\0\r\n", 4);
  LineList list = {"a", "", bytes};
  list.push_back("https://h/b.jpg");
  const std::vector<std::string> expected{"a", "", bytes, "https://h/b.jpg"};
  EXPECT_EQ(list, expected);
  EXPECT_EQ(list.ToVector(), expected);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2], bytes);
  EXPECT_EQ(list.back(), "https://h/b.jpg");
  std::vector<std::string> read;
  for (std::string_view line : list) read.emplace_back(line);
  EXPECT_EQ(read, expected);
  // Four lines make 3 the last index. Unlike a std::vector's, this operator[] checks its bound and
  // throws.
  EXPECT_THROW((void)list[4], std::out_of_range);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_THROW((void)list[0], std::out_of_range);
  EXPECT_FALSE(list == expected);
}

TEST(LineListTest, ACopyKeepsItsLinesWhileTheOtherChanges) {
  LineList first = std::vector<std::string>{"a", "b"};
  LineList second = first;
  EXPECT_EQ(first[0].data(), second[0].data()) << "copies share their bytes";
  // Taken while both lists still share their bytes, so the check on kept below covers a push_back
  // that altered or moved the shared bytes instead of giving first its own.
  const std::string_view kept = second[1];
  first.push_back("c");
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kept, "b") << "a view of the copy not changed stays valid";
  // The other direction: emptying and refilling the copy must leave the first list's three lines
  // alone.
  second.clear();
  second.push_back("x");
  EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(LineList{} == LineList(std::vector<std::string>{}));
}

}  // namespace
}  // namespace pixharbor::test
