// The page view as text for assistive technology.  Offsets count
// characters of the page as shown (each byte that is not valid UTF-8 is one
// U+FFFD), with one line break between two lines (text/row_index.h).
#include "platform/ui/page_view_impl.h"

namespace pixharbor {

using namespace page_view;

// The cursor is set here because the area has no window to set it on before it is realized.
void PageView::Impl::OnRealize() {
  area.get_window()->set_cursor(Gdk::Cursor::create(area.get_display(), "text"));
  PassOnName();
}

void PageView::Impl::PassOnName() {
  auto outer = owner.get_accessible();
  auto inner = area.get_accessible();
  // An empty outer name is not passed on, so the area keeps the name it had.
  if (outer && inner && !outer->get_name().empty()) inner->set_name(outer->get_name());
}

std::string PageView::Impl::TextBetween(std::uint64_t start, std::uint64_t end) const {
  return index.TextBetween(start, end);
}

AccessibleText::Span PageView::Impl::LineAt(std::uint64_t offset) const {
  if (index.Empty()) return {};
  const auto [start, end] = index.RowChars(index.RowOf(index.PosOfChar(offset)));
  return {start, end};
}

AccessibleText::Span PageView::Impl::ParagraphAt(std::uint64_t offset) const {
  if (index.Empty()) return {};
  const std::size_t line = index.PosOfChar(offset).line;
  // The end is where the next line starts, so the span takes in the line break; the last line has
  // none and ends with the page. For lines "ab" and "cd" the spans are 0 to 3 and 3 to 5.
  return {index.FirstCharOf(line), line + 1 < index.LineCount() ? index.FirstCharOf(line + 1) : CharacterCount()};
}

std::optional<std::uint64_t> PageView::Impl::Caret() const { return index.CharOf(cursor); }

bool PageView::Impl::MoveCaret(std::uint64_t offset) {
  const TextPos p = index.PosOfChar(offset);
  Select(p, p);
  ShowRowOf(offset);
  return true;
}

std::optional<AccessibleText::Span> PageView::Impl::SelectedSpan() const {
  const auto [begin, end] = Selection();
  if (begin == end) return std::nullopt;
  return Span{index.CharOf(begin), index.CharOf(end)};
}

bool PageView::Impl::SelectSpan(Span span) {
  Select(index.PosOfChar(span.start), index.PosOfChar(span.end));
  ShowRowOf(span.end);
  return true;
}

void PageView::Impl::ShowRowOf(std::uint64_t offset) {
  if (index.Empty()) return;
  const std::uint64_t row = index.RowOf(index.PosOfChar(offset));
  if (row < topRow) {
    ScrollTo(row);
  } else if (row >= topRow + PageRows()) {
    // Scrolls just far enough to make the row the last full one: with 10 rows a page and the top
    // at 0, row 12 gives top row 3, which shows rows 3 to 12. The branch's condition keeps the
    // unsigned subtraction from wrapping.
    ScrollTo(row + 1 - PageRows());
  }
}

std::optional<Gdk::Rectangle> PageView::Impl::CharacterBox(std::uint64_t offset) const {
  if (index.Empty() || offset >= CharacterCount()) return std::nullopt;
  const TextPos p = index.PosOfChar(offset);
  const std::uint64_t row = index.RowOf(p);
  // PageRows() counts rows that fit completely, so a row cut off at the bottom gets no box
  // although it is drawn.
  if (row < topRow || row >= topRow + static_cast<std::uint64_t>(PageRows())) return std::nullopt;
  const auto [cell, cells] = index.CellInRow(p);
  // Both edges are rounded, not the width, so neighbouring boxes meet without gaps: cells 7.5
  // pixels wide span 0 to 8, then 8 to 15.
  const auto x0 = std::lround(cell * CellWidth() / PANGO_SCALE);
  const auto x1 = std::lround((cell + cells) * CellWidth() / PANGO_SCALE);
  return Gdk::Rectangle(kPadX + static_cast<int>(x0), kPadY + static_cast<int>(row - topRow) * RowHeight(),
                        static_cast<int>(x1 - x0), RowHeight());
}

std::optional<std::uint64_t> PageView::Impl::OffsetAt(int x, int y) {
  if (index.Empty()) return std::nullopt;
  return index.CharOf(PositionAt(x, y));
}

}  // namespace pixharbor
