// Rows and characters of the page view's lines.
#include "text/row_index.h"

#include <algorithm>

#include "text/character_cells.h"
#include "text/shown_characters.h"
#include "text/utf8.h"

namespace pixharbor {

// Keeps the lines with running totals of their rows and characters, and converts between rows,
// character offsets and byte positions. Entry i of rowStarts_ and charStarts_ is where line i
// begins and the last entry is the total, so both hold one entry more than lines_, starting with
// 0. A lookup finds the line by binary search in a total, then uses the line's LineCells to find
// the place within it. Character offsets do not depend on the row width, but rows do, so
// SetColumnsPerRow rebuilds rowStarts_ alone.
RowIndex::RowIndex() {
  rowStarts_.push_back(0);
  charStarts_.push_back(0);
}

void RowIndex::Clear() {
  lines_.clear();
  cells_.clear();
  rowStarts_.assign(1, 0);
  charStarts_.assign(1, 0);
}

void RowIndex::Reserve(std::size_t more) {
  lines_.reserve(lines_.size() + more);
  cells_.reserve(cells_.size() + more);
  rowStarts_.reserve(rowStarts_.size() + more);
  charStarts_.reserve(charStarts_.size() + more);
}

void RowIndex::Append(std::string line) {
  // Measured before the line is moved away, and stored before RowsOf reads it below.
  cells_.push_back(MeasureLine(line));
  lines_.push_back(std::move(line));
  rowStarts_.push_back(rowStarts_.back() + RowsOf(lines_.size() - 1));
  // The extra 1 is the line break: "ab" and "c" give charStarts_ 0, 3, 5.
  charStarts_.push_back(charStarts_.back() + cells_.back().units + 1);
}

void RowIndex::SetColumnsPerRow(int columns) {
  columnsPerRow_ = columns;
  // Keeps the leading 0 and sums the rows again from the stored cell counts, without decoding the
  // lines. RowsOf reads columnsPerRow_, so that has to be set first.
  rowStarts_.resize(1);
  rowStarts_.reserve(lines_.size() + 1);
  for (std::size_t i = 0; i < lines_.size(); ++i) rowStarts_.push_back(rowStarts_.back() + RowsOf(i));
}

std::uint64_t RowIndex::RowsOf(std::size_t line) const { return RowsForColumns(cells_[line].cells, columnsPerRow_); }

std::size_t RowIndex::LineOfRow(std::uint64_t row) const {
  return std::upper_bound(rowStarts_.begin(), rowStarts_.end(), row) - rowStarts_.begin() - 1;
}

std::uint64_t RowIndex::RowOf(TextPos pos) const {
  const std::string& s = lines_[pos.line];
  // The end of a line belongs to its last row. Dividing its cell would name a row too many when
  // the line fills its rows: 80 cells at 80 per row would give row 1 of a line that has only row
  // 0.
  if (pos.byte >= s.size()) return rowStarts_[pos.line] + RowsOf(pos.line) - 1;
  const int cells = pixharbor::CellsOf(DecodeUtf8(s, pos.byte));
  // Takes the row of the character's last cell, which agrees with ByteOfCell: a wide character at
  // cell 79 with 80 per row gives (79 + 2 - 1) / 80 = 1, the next row.
  return rowStarts_[pos.line] + (CellOfByte(s, cells_[pos.line], pos.byte) + cells - 1) / columnsPerRow_;
}

TextPos RowIndex::RowStart(std::uint64_t row) const {
  const std::size_t line = LineOfRow(row);
  const std::uint64_t inLine = row - rowStarts_[line];
  return {line, inLine == 0 ? 0 : ByteOfCell(lines_[line], cells_[line], inLine * columnsPerRow_)};
}

PageRow RowIndex::RowAt(std::uint64_t row) const {
  PageRow r;
  r.line = LineOfRow(row);
  const std::string& s = lines_[r.line];
  const LineCells& layout = cells_[r.line];
  const std::uint64_t inLine = row - rowStarts_[r.line];
  r.lastOfLine = inLine + 1 == RowsOf(r.line);
  r.begin = inLine == 0 ? 0 : ByteOfCell(s, layout, inLine * columnsPerRow_);
  r.end = r.lastOfLine ? s.size() : ByteOfCell(s, layout, (inLine + 1) * columnsPerRow_);
  r.shown.reserve(r.end - r.begin + 8);
  for (std::size_t i = r.begin; i < r.end;) {
    const Utf8Unit u = DecodeUtf8(s, i);
    // Pairs the offset in `shown` with the byte in the line, taken before the unit is appended;
    // the two drift apart when a byte is shown as U+FFFD.
    r.starts.emplace_back(static_cast<int>(r.shown.size()), i);
    AppendShownUnit(r.shown, u, s.data() + i);
    r.cells += pixharbor::CellsOf(u);
    i += u.bytes;
  }
  // A closing pair for the end of the row, so that the last unit has an end too and an empty row
  // still has one entry.
  r.starts.emplace_back(static_cast<int>(r.shown.size()), r.end);
  return r;
}

std::pair<std::uint64_t, int> RowIndex::CellInRow(TextPos pos) const {
  const std::string& s = lines_[pos.line];
  const LineCells& layout = cells_[pos.line];
  // Counted from the cell where the row really begins, which can lie before inLine *
  // columnsPerRow_. With three wide characters at 5 per row, row 1 begins at cell 4, so the third
  // character is at cell 0 of its row.
  const TextPos rowStart = RowStart(RowOf(pos));
  const std::uint64_t cell = CellOfByte(s, layout, pos.byte) - CellOfByte(s, layout, rowStart.byte);
  return {cell, pos.byte < s.size() ? pixharbor::CellsOf(DecodeUtf8(s, pos.byte)) : 1};
}

TextPos RowIndex::PosOfChar(std::uint64_t offset) const {
  if (lines_.empty()) return {};
  offset = std::min(offset, CharacterCount());
  std::size_t line = std::upper_bound(charStarts_.begin(), charStarts_.end(), offset) - charStarts_.begin() - 1;
  // An offset equal to the last entry of charStarts_ would otherwise give the index after the last
  // line.
  line = std::min(line, lines_.size() - 1);
  return {line, ByteOfUnit(lines_[line], cells_[line], offset - charStarts_[line])};
}

std::uint64_t RowIndex::CharOf(TextPos pos) const {
  if (lines_.empty()) return 0;
  return charStarts_[pos.line] + UnitOfByte(lines_[pos.line], cells_[pos.line], pos.byte);
}

std::string RowIndex::TextBetween(std::uint64_t start, std::uint64_t end) const {
  end = std::min(end, CharacterCount());
  if (start >= end) return {};
  const TextPos a = PosOfChar(start);
  const TextPos b = PosOfChar(end);
  std::string out;
  out.reserve(static_cast<std::size_t>(end - start));
  // `start` is below `end`, so a.line is not after b.line and the loop reaches its break. For "ab"
  // and "c", offsets 1 to 4 give "b", a line break and "c".
  for (std::size_t line = a.line;; ++line) {
    const std::size_t from = line == a.line ? a.byte : 0;
    const std::size_t to = line == b.line ? b.byte : lines_[line].size();
    AppendShownBytes(out, lines_[line], from, to);
    if (line == b.line) break;
    out.push_back('\n');
  }
  return out;
}

std::pair<std::uint64_t, std::uint64_t> RowIndex::RowChars(std::uint64_t row) const {
  const std::size_t line = LineOfRow(row);
  const std::string& s = lines_[line];
  const std::uint64_t inLine = row - rowStarts_[line];
  const bool last = inLine + 1 == RowsOf(line);
  const std::size_t begin = inLine == 0 ? 0 : ByteOfCell(s, cells_[line], inLine * columnsPerRow_);
  const std::size_t end = last ? s.size() : ByteOfCell(s, cells_[line], (inLine + 1) * columnsPerRow_);
  // The line break counts to the last row of its line, so the ranges of neighbouring rows meet
  // without a gap; the last line has none. "ab" and "c", one row each, give 0 to 3 and 3 to 4.
  return {CharOf({line, begin}), CharOf({line, end}) + (last && line + 1 < lines_.size() ? 1 : 0)};
}

// Copies the lines' own bytes, where TextBetween gives them as shown. `begin` must not come after
// `end`; equal positions return before lines_ is read, so this also works with no lines.
std::string RowIndex::BytesBetween(TextPos begin, TextPos end) const {
  if (begin == end) return {};
  if (begin.line == end.line) return lines_[begin.line].substr(begin.byte, end.byte - begin.byte);
  // The tail of the first line and the head of the last; each line between adds its size and a
  // break, and the reserve adds the final break. From byte 1 of "ab" over "cd" to byte 1 of "ef"
  // that is 1 + 1 + 3 + 1 = 6 bytes.
  std::size_t size = lines_[begin.line].size() - begin.byte + end.byte;
  for (std::size_t i = begin.line + 1; i < end.line; ++i) size += lines_[i].size() + 1;
  std::string text;
  text.reserve(size + 1);
  text.append(lines_[begin.line], begin.byte);
  for (std::size_t i = begin.line + 1; i < end.line; ++i) {
    text.push_back('\n');
    text.append(lines_[i]);
  }
  text.push_back('\n');
  text.append(lines_[end.line], 0, end.byte);
  return text;
}

}  // namespace pixharbor
