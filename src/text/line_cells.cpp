// Counting the cells of a line once, when it arrives, so that wrapping and
// finding a row's bytes later walk at most one stretch between two marks.
#include "text/line_cells.h"

#include <algorithm>

#include "text/character_cells.h"
#include "text/utf8.h"

namespace pixharbor {

// Measures a line in one pass and answers later lookups between bytes, cells and units from the
// marks left by that pass. A line of ASCII alone gets no marks, and the lookups then take byte,
// cell and unit as the same number. Otherwise the first mark is at byte 0, and a lookup picks a
// mark at or before its target and decodes forward from there. The layout holds no text, so each
// lookup must be given the same bytes that were measured.
LineCells MeasureLine(std::string_view s) {
  LineCells layout;
  const auto* begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = begin + s.size();
  const auto* p = AsciiRunEnd(begin, end);
  if (p == end) {
    layout.cells = s.size();
    layout.units = s.size();
    return layout;
  }
  std::uint64_t cells = p - begin;
  std::uint64_t units = cells;
  // Within the ASCII prefix byte, cell and unit agree, so its marks need no walk: a prefix of 2500
  // bytes gets marks at 0, 1024 and 2048, and the next is due at 3072.
  for (std::uint64_t c = 0; c <= cells; c += kCellMarkStep) layout.marks.push_back({c, c, c});
  std::uint64_t nextMark = layout.marks.size() * kCellMarkStep;
  while (p < end) {
    if (*p < 0x80) {
      // An ASCII run is stopped at the next mark's cell, since the check below adds at most one
      // mark per turn; a longer run would pass over marks and break the tie between index j and
      // cell j * kCellMarkStep.
      const std::uint64_t room = nextMark - cells;
      const auto* stop = static_cast<std::uint64_t>(end - p) > room ? p + room : end;
      const auto* q = AsciiRunEnd(p, stop);
      cells += q - p;
      units += q - p;
      p = q;
    } else {
      const Utf8Unit u = DecodeUtf8(s, p - begin);
      p += u.bytes;
      cells += CellsOf(u);
      ++units;
    }
    // A wide character can step over the due cell: from 1023 it leads to 1025, and the mark
    // records 1025. No mark is set at the line's end, so each one stands at the start of a unit.
    if (cells >= nextMark && p < end) {
      layout.marks.push_back({static_cast<std::size_t>(p - begin), cells, units});
      nextMark += kCellMarkStep;
    }
  }
  layout.cells = cells;
  layout.units = units;
  return layout;
}

std::size_t ByteOfCell(std::string_view s, const LineCells& layout, std::uint64_t cell) {
  if (layout.marks.empty()) return static_cast<std::size_t>(std::min<std::uint64_t>(cell, s.size()));
  // Units before mark j start below j * kCellMarkStep and are at most two
  // cells wide, so they all end before `cell` when j * kCellMarkStep < cell.
  std::size_t j = cell == 0 ? 0 : static_cast<std::size_t>((cell - 1) / kCellMarkStep);
  // The cell may lie beyond the last mark, as in the final stretch or past the end of the line.
  j = std::min(j, layout.marks.size() - 1);
  std::size_t byte = layout.marks[j].byte;
  std::uint64_t at = layout.marks[j].cell;
  while (byte < s.size()) {
    const Utf8Unit u = DecodeUtf8(s, byte);
    const int cells = CellsOf(u);
    // Stops at the unit that crosses `cell`, not after it. For three wide characters and cell 5,
    // the third covers cells 4 and 5 and would end at 6, so its first byte is returned.
    if (at + cells > cell) break;
    at += cells;
    byte += u.bytes;
  }
  return byte;
}

std::uint64_t CellOfByte(std::string_view s, const LineCells& layout, std::size_t byte) {
  if (layout.marks.empty()) return byte;
  // Finds the first mark past `byte`; the one before it is at or before `byte`. Stepping back is
  // valid because the first mark is at byte 0.
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), byte,
                             [](std::size_t b, const CellMark& m) { return b < m.byte; });
  --it;
  std::size_t at = it->byte;
  std::uint64_t cell = it->cell;
  while (at < byte) {
    const Utf8Unit u = DecodeUtf8(s, at);
    at += u.bytes;
    cell += CellsOf(u);
  }
  return cell;
}

std::size_t ByteOfUnit(std::string_view s, const LineCells& layout, std::uint64_t unit) {
  if (layout.marks.empty()) return static_cast<std::size_t>(std::min<std::uint64_t>(unit, s.size()));
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), unit,
                             [](std::uint64_t u, const CellMark& m) { return u < m.unit; });
  --it;
  std::size_t byte = it->byte;
  // The size check makes a unit number past the end give the line's size.
  for (std::uint64_t at = it->unit; at < unit && byte < s.size(); ++at) byte += DecodeUtf8(s, byte).bytes;
  return byte;
}

std::uint64_t UnitOfByte(std::string_view s, const LineCells& layout, std::size_t byte) {
  if (layout.marks.empty()) return byte;
  auto it = std::upper_bound(layout.marks.begin(), layout.marks.end(), byte,
                             [](std::size_t b, const CellMark& m) { return b < m.byte; });
  --it;
  std::size_t at = it->byte;
  std::uint64_t unit = it->unit;
  for (; at < byte; ++unit) at += DecodeUtf8(s, at).bytes;
  return unit;
}

std::uint64_t RowsForColumns(std::uint64_t columns, int columnsPerRow) {
  const std::uint64_t perRow = std::max(1, columnsPerRow);
  // Rounds up: with 80 per row, 80 columns take 1 row and 81 take 2. An empty line still takes a
  // row.
  return columns == 0 ? 1 : (columns + perRow - 1) / perRow;
}

}  // namespace pixharbor
