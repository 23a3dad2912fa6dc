// Tests of the cell arithmetic of a line: the cells of each character, the
// rows at a width, and finding bytes, cells and characters through the
// marks of a long line.
#include "text/line_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/character_cells.h"
#include "text/utf8.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(LineCells, CountsOneCellPerCharacterTwoPerWideAndOnePerStrayByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t cells;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"two-byte character", "caf" + kTwoByte, 4},
      {"wide character", "a" + kWide + "b", 4},
      {"wide emoji", kEmoji, 2},
      {"stray byte",
       "a\xFF"
       "b",
       3},
      {"lone continuation bytes", "\x80\xBF", 2},
      {"truncated two-byte sequence", "\xC3", 1},
      {"truncated three-byte sequence", "\xE4\xB8", 2},
      {"overlong form", "\xC0\xAF", 2},
      {"overlong three-byte form", "\xE0\x80\xAF", 3},
      {"encoded surrogate", "\xED\xA0\x80", 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"valid sequence after a stray lead byte", "\xE4" + kTwoByte, 2},
      {"control bytes and tab", std::string("\t\0\x7F", 3), 3},
      {"long mixed line", std::string(3000, 'x') + Repeat(kTwoByte + kWide + "\xFF", 1000), 3000 + 4000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeasureLine(c.bytes).cells, c.cells) << c.name;
  }
}

TEST(LineCells, RowsAreTheCeilingOfCellsOverRowWidthAndAtLeastOne) {
  struct Case {
    std::uint64_t cells;
    int perRow;
    std::uint64_t rows;
  } cases[] = {
      {0, 10, 1},
      {1, 10, 1},
      {10, 10, 1},
      {11, 10, 2},
      {20, 10, 2},
      {21, 10, 3},
      {5, 0, 5},
      {2'000'000, 137, 14599},
      {20 * 1024 * 1024, 140, 149797},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowsForColumns(c.cells, c.perRow), c.rows) << c.cells << " cells, " << c.perRow << " per row";
  }
}

TEST(CharacterCells, WideAreTheEastAsianWideAndFullwidthCharacters) {
  struct Case {
    char32_t code;
    int cells;
  } cases[] = {
      {U'a', 1},    {0xE9, 1},    {0x10FF, 1},  {0x1100, 2},  {0x115F, 2},   {0x1160, 1},  {0x3000, 2},
      {0x4E2D, 2},  {0xAC00, 2},  {0xFF21, 2},  {0xFF61, 1},  {0xFFFD, 1},   {0x1F600, 2}, {0x20000, 2},
      {0x2FFFD, 2}, {0x2FFFE, 1}, {0x3FFFD, 2}, {0x40000, 1}, {0x10FFFF, 1}, {0x2028, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterCells(c.code), c.cells) << std::hex << static_cast<unsigned>(c.code);
  EXPECT_EQ(CellsOf(Utf8Unit{0xFFFD, 1, false}), 1);
  EXPECT_EQ(CellsOf(DecodeUtf8(kWide, 0)), 2);
}

// The plain walk the marks shortcut: each unit's start byte, start cell and
// index.
struct Walk {
  std::vector<std::size_t> bytes;
  std::vector<std::uint64_t> cells;
};

Walk WalkLine(const std::string& s) {
  Walk w;
  std::uint64_t cell = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Unit u = DecodeUtf8(s, i);
    w.bytes.push_back(i);
    w.cells.push_back(cell);
    cell += CellsOf(u);
    i += u.bytes;
  }
  w.bytes.push_back(s.size());
  w.cells.push_back(cell);
  return w;
}

TEST(LineCells, MarksFindTheSameBytesAsAWalkFromTheStart) {
  // Long enough for several marks, with wide characters straddling mark
  // steps and stray bytes; and a line of ASCII only, which has no marks.
  const std::string mixed = std::string(1000, 'a') + Repeat(kWide + "b" + kEmoji + "\xFF" + kTwoByte, 700);
  const std::string ascii(5000, 'z');
  for (const std::string* line : {&mixed, &ascii}) {
    const LineCells cells = MeasureLine(*line);
    const Walk w = WalkLine(*line);
    EXPECT_EQ(cells.units, w.bytes.size() - 1);
    EXPECT_EQ(cells.cells, w.cells.back());
    EXPECT_EQ(cells.marks.empty(), line == &ascii);
    for (std::size_t k = 0; k < w.bytes.size(); ++k) {
      ASSERT_EQ(CellOfByte(*line, cells, w.bytes[k]), w.cells[k]) << k;
      ASSERT_EQ(UnitOfByte(*line, cells, w.bytes[k]), k) << k;
      ASSERT_EQ(ByteOfUnit(*line, cells, k), w.bytes[k]) << k;
    }
    // The unit found for a cell is the first that ends after it.
    std::size_t k = 0;
    for (std::uint64_t cell = 0; cell <= cells.cells; ++cell) {
      while (k + 1 < w.bytes.size() && w.cells[k + 1] <= cell) ++k;
      ASSERT_EQ(ByteOfCell(*line, cells, cell), w.bytes[k]) << "cell " << cell;
    }
  }
}

}  // namespace
}  // namespace pixharbor::test
