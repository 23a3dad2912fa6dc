// Read-only page view: shows a list of byte lines (a fetched result page),
// laying out only what is visible, so pages of many megabytes in very long
// lines show at once.  Long lines wrap at the view's width; a vertical
// scroll bar covers the whole page.  Text can be selected with the mouse
// and copied (Ctrl+C, or the clipboard's PRIMARY selection), never edited.
// Bytes that are not valid UTF-8 are shown as U+FFFD; the stored lines keep
// their bytes.
//
// The view draws in a monospace font on a grid of character cells, so the
// wrapping of a line is arithmetic on its cell count: a line takes
// ceil(cells / ColumnsPerRow()) rows (at least one).  A character takes one
// cell, a wide (East Asian) character two; every byte that is not part of a
// valid UTF-8 sequence is one U+FFFD of one cell.  A character belongs to
// the row in which it ends, so a wide character is never split and no row
// is left empty.  That arithmetic, and the index of the page's rows, need no
// toolkit: text/line_cells.h and text/row_index.h.
//
// Assistive technology reads the page through the text area's accessible
// object (accessible_text.h): the characters as shown, with one line break
// between two lines, the rows as its lines, and the view's caret and
// selection.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

class PageView : public Gtk::Grid {
 public:
  PageView();
  ~PageView() override;

  void Clear();
  void AppendLine(std::string line);
  // Appends many lines with one relayout.
  void AppendLines(std::vector<std::string> lines);

  std::size_t LineCount() const;
  const std::string& Line(std::size_t index) const;
  // All lines joined with "\n", as the memo's text.
  std::string Text() const;

  // A note on the first line (why a search fetched no page): a warning icon
  // beside it, the note as its tooltip and as the view's accessible
  // description (page_note.h).  Empty takes it away, as does Clear().
  void SetFirstLineNote(std::string note);
  const std::string& FirstLineNote() const;

  // Font height in pixels (the characters' height).
  void SetFontPixelHeight(int pixels);

  // The selected text, as bytes of the stored lines (lines joined by "\n").
  std::string SelectedText() const;
  // Selects everything (for tests and Ctrl+A).
  void SelectAll();
  // Scrolls so that the given line is at the top.
  void ScrollToLine(std::size_t index);
  // Scrolls so that the last row is at the bottom.
  void ScrollToEnd();

  // Layout figures, for the window's tests.
  // Character cells in one row at the current width (at least 2).
  int ColumnsPerRow() const;
  // Rows of the whole page at the current width.
  std::uint64_t RowCount() const;
  // The page row shown at the top.
  std::uint64_t TopRow() const;
  // Rows that fit the view's height completely (at least 1).
  int VisibleRowCount() const;
  // Frames drawn so far, and the rows the last frame showed, as the UTF-8
  // text that was drawn.
  std::uint64_t FramesDrawn() const;
  std::vector<std::string> DrawnRows() const;
  // The UTF-8 text that page row `row` (below RowCount()) shows.
  std::string RowText(std::uint64_t row) const;
  // The widget that draws the text and takes the focus and the mouse.
  Gtk::Widget& TextArea();

  // Cells of a line of bytes (see the file comment).
  static std::uint64_t DisplayColumns(std::string_view bytes);
  // Rows of a line of `columns` cells when a row holds `columnsPerRow`.
  static std::uint64_t RowsForColumns(std::uint64_t columns, int columnsPerRow);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pixharbor
