// The page view's lines with the index that wrapping needs: the cells of
// each line (line_cells.h), the first page row of each line at the current
// row width, and the first character of each line as assistive technology
// counts them (each byte that is not valid UTF-8 is one U+FFFD, with one
// line break between two lines).  Everything else is found from there when
// asked, so a page of megabytes is indexed once, as it arrives.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/line_cells.h"

namespace pixharbor {

// A place in the page: a line and a unit boundary in its bytes.
struct TextPos {
  std::size_t line = 0;
  std::size_t byte = 0;
  auto operator<=>(const TextPos&) const = default;
};

// One page row: its bytes in its line, and the text it shows.
struct PageRow {
  std::size_t line = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool lastOfLine = false;
  std::uint64_t cells = 0;
  // The row's characters as shown (shown_characters.h).
  std::string shown;
  // (index in `shown`, byte in the line) of each unit's start, and of the
  // row's end, for hit testing.
  std::vector<std::pair<int, std::size_t>> starts;
};

class RowIndex {
 public:
  RowIndex();

  void Clear();
  // Room for `more` lines, so that appending many moves nothing.
  void Reserve(std::size_t more);
  void Append(std::string line);

  bool Empty() const { return lines_.empty(); }
  std::size_t LineCount() const { return lines_.size(); }
  const std::string& Line(std::size_t index) const { return lines_[index]; }
  const std::vector<std::string>& Lines() const { return lines_; }
  const LineCells& CellsOf(std::size_t line) const { return cells_[line]; }

  // Cells in one row; 1 until a width is set.
  int ColumnsPerRow() const { return columnsPerRow_; }
  // Recounts the rows of every line for a new row width (at least 1).
  void SetColumnsPerRow(int columns);

  // Rows of the whole page, and of one line.
  std::uint64_t RowCount() const { return rowStarts_.back(); }
  std::uint64_t RowsOf(std::size_t line) const;
  // The first page row of `line`.
  std::uint64_t FirstRowOf(std::size_t line) const { return rowStarts_[line]; }
  // The line that holds page row `row` (below RowCount()).
  std::size_t LineOfRow(std::uint64_t row) const;
  // The page row in which the unit at `pos` ends; the line's last row for
  // its end.
  std::uint64_t RowOf(TextPos pos) const;
  // The first byte of page row `row` in its line.
  TextPos RowStart(std::uint64_t row) const;
  // Page row `row` (below RowCount()) with its text.  A row that starts
  // with a wide character begun in the row before holds one cell more than
  // the row width.
  PageRow RowAt(std::uint64_t row) const;
  // The cells before `pos` in its row, and the cells of its unit (1 at the
  // line's end).
  std::pair<std::uint64_t, int> CellInRow(TextPos pos) const;

  // Characters of the page as shown, with one line break between two lines.
  std::uint64_t CharacterCount() const { return lines_.empty() ? 0 : charStarts_.back() - 1; }
  // The first character of `line`.
  std::uint64_t FirstCharOf(std::size_t line) const { return charStarts_[line]; }
  // The place of character `offset` (clamped to the page's end).
  TextPos PosOfChar(std::uint64_t offset) const;
  std::uint64_t CharOf(TextPos pos) const;
  // Characters [start, end) as shown.
  std::string TextBetween(std::uint64_t start, std::uint64_t end) const;
  // Page row `row` in characters, with the line break after a line's last
  // row: [first, second).
  std::pair<std::uint64_t, std::uint64_t> RowChars(std::uint64_t row) const;

  // The stored bytes between two places, lines joined by "\n".
  std::string BytesBetween(TextPos begin, TextPos end) const;

 private:
  std::vector<std::string> lines_;
  std::vector<LineCells> cells_;
  // rowStarts_[i] is the first page row of line i; the last entry is the
  // page's row count.
  std::vector<std::uint64_t> rowStarts_;
  // charStarts_[i] is the first character of line i; the last entry is one
  // more than the page's character count.
  std::vector<std::uint64_t> charStarts_;
  int columnsPerRow_ = 1;
};

}  // namespace pixharbor
