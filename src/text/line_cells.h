// Cell arithmetic of a line of bytes on a monospace grid.  A character takes
// its cells (character_cells.h); every byte that is not part of a valid
// UTF-8 sequence is one U+FFFD of one cell.  A line of `cells` cells takes
// ceil(cells / columnsPerRow) rows, at least one; a character belongs to
// the row in which it ends, so a wide character is never split and no row
// is left empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pixharbor {

// Where a unit starts: its byte, its cell and how many units (characters)
// come before it.
struct CellMark {
  std::size_t byte;
  std::uint64_t cell;
  std::uint64_t unit;
};

// The cell and character counts of a line, and marks for finding the byte
// at a cell or at a character without walking the whole line.
struct LineCells {
  std::uint64_t cells = 0;
  std::uint64_t units = 0;
  // Empty when every byte is one cell; otherwise mark j is the first unit
  // whose start cell is at least j * kCellMarkStep.
  std::vector<CellMark> marks;
};

// A line whose characters are not one byte each keeps a mark every this
// many cells, so the byte at a cell is found by walking at most one stretch.
inline constexpr std::uint64_t kCellMarkStep = 1024;

LineCells MeasureLine(std::string_view line);

// In the functions below `cells` is MeasureLine(line) and a byte argument is
// a unit boundary.
// The first byte of the first unit that ends after cell `cell` (its start
// plus its cells exceed `cell`): the start of the row that begins there.
std::size_t ByteOfCell(std::string_view line, const LineCells& cells, std::uint64_t cell);
// Start cell of the unit at `byte`.
std::uint64_t CellOfByte(std::string_view line, const LineCells& cells, std::size_t byte);
// The first byte of unit (character) `unit`; the line's size for its end.
std::size_t ByteOfUnit(std::string_view line, const LineCells& cells, std::uint64_t unit);
// Units before `byte`.
std::uint64_t UnitOfByte(std::string_view line, const LineCells& cells, std::size_t byte);

// Rows of a line of `columns` cells when a row holds `columnsPerRow`
// (taken as at least 1).
std::uint64_t RowsForColumns(std::uint64_t columns, int columnsPerRow);

}  // namespace pixharbor
