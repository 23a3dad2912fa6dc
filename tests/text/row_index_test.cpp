// Tests of the page view's row index: rows at a width, what each row
// shows, and the characters assistive technology counts.
#include "text/row_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/shown_characters.h"
#include "text/utf8.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

TEST(ShownCharacters, EachUnitShowsAsOneCharacterOnTheGrid) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"printable ASCII", "a b~", "a b~"},
      {"tab as a blank", "\t", " "},
      {"NUL", std::string("\0", 1), kMark},
      {"line feed and carriage return", "\r\n", kMark + kMark},
      {"other C0 controls and DEL", "\x01\x1B\x7F", kMark + kMark + kMark},
      {"C1 controls", "\xC2\x80\xC2\x9F", kMark + kMark},
      {"no-break space stays", "\xC2\xA0", "\xC2\xA0"},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", kMark + kMark},
      {"characters stay", kTwoByte + kWide, kTwoByte + kWide},
      {"stray bytes", "\xFF\xE4\xB8", kMark + kMark + kMark},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendShownBytes(out, c.bytes, 0, c.bytes.size());
    EXPECT_EQ(out, c.shown) << c.what;
  }
  std::string part;
  AppendShownBytes(part, "ab" + kWide + "cd", 2, 5);
  EXPECT_EQ(part, kWide);
}

// Lines at ten cells a row.
class RowIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_.Reserve(lines_.size());
    for (const std::string& line : lines_) index_.Append(line);
    index_.SetColumnsPerRow(10);
  }

  const std::vector<std::string> lines_ = {
      "",                                    // one empty row
      std::string(10, 'a'),                  // exactly one row
      std::string(11, 'b'),                  // one cell more
      std::string(9, 'c') + kWide + "d",     // the wide character goes on
      std::string("\tx\xFF", 3) + kTwoByte,  // shown differently
      std::string(25, 'e'),                  // three rows
  };
  RowIndex index_;
};

TEST_F(RowIndexTest, RowsOfEachLineAtTheWidth) {
  struct Row {
    std::size_t line;
    std::size_t begin;
    std::size_t end;
    bool last;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, true, ""},
      {1, 0, 10, true, std::string(10, 'a')},
      {2, 0, 10, false, std::string(10, 'b')},
      {2, 10, 11, true, "b"},
      {3, 0, 9, false, std::string(9, 'c')},
      {3, 9, 13, true, kWide + "d"},
      {4, 0, 5, true, " x" + kMark + kTwoByte},
      {5, 0, 10, false, std::string(10, 'e')},
      {5, 10, 20, false, std::string(10, 'e')},
      {5, 20, 25, true, std::string(5, 'e')},
  };
  ASSERT_EQ(index_.RowCount(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const PageRow row = index_.RowAt(r);
    EXPECT_EQ(row.line, rows[r].line) << r;
    EXPECT_EQ(row.begin, rows[r].begin) << r;
    EXPECT_EQ(row.end, rows[r].end) << r;
    EXPECT_EQ(row.lastOfLine, rows[r].last) << r;
    EXPECT_EQ(row.shown, rows[r].shown) << r;
    EXPECT_EQ(index_.LineOfRow(r), rows[r].line) << r;
    EXPECT_EQ(index_.RowStart(r), (TextPos{rows[r].line, rows[r].begin})) << r;
    // Each unit's start in the shown text, then the row's end.
    ASSERT_FALSE(row.starts.empty());
    EXPECT_EQ(row.starts.front().second, row.begin) << r;
    EXPECT_EQ(row.starts.back(), (std::pair<int, std::size_t>(static_cast<int>(row.shown.size()), row.end))) << r;
  }
  EXPECT_EQ(index_.FirstRowOf(3), 4u);
  EXPECT_EQ(index_.RowsOf(5), 3u);
  // The wide character ends in the second row of its line; the line's end
  // is in its last row.
  EXPECT_EQ(index_.RowOf({3, 9}), 5u);
  EXPECT_EQ(index_.RowOf({3, 8}), 4u);
  EXPECT_EQ(index_.RowOf({5, 25}), 9u);
  EXPECT_EQ(index_.CellInRow({3, 9}), (std::pair<std::uint64_t, int>(0, 2)));
  EXPECT_EQ(index_.CellInRow({5, 13}), (std::pair<std::uint64_t, int>(3, 1)));
  EXPECT_EQ(index_.CellInRow({5, 25}), (std::pair<std::uint64_t, int>(5, 1)));
}

TEST_F(RowIndexTest, ANewWidthRecountsTheRows) {
  index_.SetColumnsPerRow(5);
  // 1 + 2 + 3 + 3 + 1 + 5: the wide character on cells 9 and 10 ends in
  // its line's third row and goes there whole.
  EXPECT_EQ(index_.RowCount(), 15u);
  EXPECT_EQ(index_.RowAt(7).shown, "cccc");
  EXPECT_EQ(index_.RowAt(8).shown, kWide + "d");
  index_.SetColumnsPerRow(100);
  EXPECT_EQ(index_.RowCount(), lines_.size());
  index_.Clear();
  EXPECT_TRUE(index_.Empty());
  EXPECT_EQ(index_.RowCount(), 0u);
  EXPECT_EQ(index_.CharacterCount(), 0u);
}

TEST_F(RowIndexTest, CharactersCountEachUnitAndOneBreakBetweenLines) {
  // 0 + 10 + 11 + 11 + 4 + 25 characters and five breaks.
  ASSERT_EQ(index_.CharacterCount(), 61u + 5u);
  EXPECT_EQ(index_.FirstCharOf(1), 1u);
  EXPECT_EQ(index_.FirstCharOf(4), 1u + 11 + 12 + 12);
  for (std::uint64_t offset = 0; offset <= index_.CharacterCount(); ++offset) {
    ASSERT_EQ(index_.CharOf(index_.PosOfChar(offset)), offset) << offset;
  }
  EXPECT_EQ(index_.PosOfChar(index_.CharacterCount() + 10), (TextPos{5, 25}));
  // The character after the wide one, across a line break.
  const std::uint64_t line3 = index_.FirstCharOf(3);
  EXPECT_EQ(index_.PosOfChar(line3 + 10), (TextPos{3, 12}));
  EXPECT_EQ(index_.TextBetween(line3 + 8, line3 + 13), "c" + kWide + "d\n ");
  EXPECT_EQ(index_.TextBetween(index_.FirstCharOf(4), index_.FirstCharOf(5)), " x" + kMark + kTwoByte + "\n");
  EXPECT_EQ(index_.TextBetween(5, 5), "");
  // The wide character and U+FFFD take three bytes each, e acute two.
  EXPECT_EQ(index_.TextBetween(0, 1000).size(), index_.CharacterCount() + 2 + 2 + 1);
  // A line's last row takes the break after it; the page's last does not.
  EXPECT_EQ(index_.RowChars(4), (std::pair<std::uint64_t, std::uint64_t>(line3, line3 + 9)));
  EXPECT_EQ(index_.RowChars(5), (std::pair<std::uint64_t, std::uint64_t>(line3 + 9, line3 + 12)));
  EXPECT_EQ(index_.RowChars(9).second, index_.CharacterCount());
}

TEST_F(RowIndexTest, BytesBetweenTwoPlacesKeepTheStoredBytes) {
  EXPECT_EQ(index_.BytesBetween({2, 3}, {2, 3}), "");
  EXPECT_EQ(index_.BytesBetween({3, 8}, {3, 12}), "c" + kWide);
  EXPECT_EQ(index_.BytesBetween({3, 12}, {5, 2}), "d\n" + lines_[4] + "\nee");
  EXPECT_EQ(index_.BytesBetween({0, 0}, {1, 10}), "\n" + lines_[1]);
}

}  // namespace
}  // namespace pixharbor::test
