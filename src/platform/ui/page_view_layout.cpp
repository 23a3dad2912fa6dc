// The page view's font and cell grid: how wide a cell is, how many fit a
// row, and which character lies under a point.
#include <glib.h>

#include "platform/ui/glyph_cells.h"
#include "platform/ui/page_view_impl.h"

namespace pixharbor {

using namespace page_view;

void PageView::Impl::SetFont(int pixels) {
  fontPixels = std::max(1, pixels);
  font = Pango::FontDescription("Monospace");
  font.set_absolute_size(fontPixels * PANGO_SCALE);
  OnFontChanged();
}

double PageView::Impl::CellWidth() const {
  MeasureCells();
  return cellWidth;
}

int PageView::Impl::RowHeight() const {
  MeasureCells();
  return rowHeight;
}

void PageView::Impl::MeasureCells() const {
  if (!cellsStale) return;
  cellsStale = false;
  // The many style changes while the window is built leave the font and
  // the way the widget's Pango context renders it as they were (its serial
  // tells any change): the cells measured for them still hold.
  // Measuring reads the widget's Pango context; it changes nothing shown.
  auto& widget = const_cast<PageArea&>(area);
  Glib::RefPtr<Pango::Context> context = widget.get_pango_context();
  MeasuredFont now{context, pango_context_get_serial(context->gobj()), font.to_string()};
  if (now == measured) return;
  auto layout = widget.create_pango_layout(std::string(100, '0'));
  layout->set_font_description(font);
  int width = 0;
  int height = 0;
  layout->get_size(width, height);
  cellWidth = std::max(1.0, width / 100.0);
  rowHeight = std::max(1, static_cast<int>(std::ceil(static_cast<double>(height) / PANGO_SCALE)));
  measured = std::move(now);
}

void PageView::Impl::OnFontChanged() {
  cellsStale = true;
  Relayout();
}

void PageView::Impl::OnSizeAllocate(Gtk::Allocation&) { Relayout(); }

int PageView::Impl::ComputeColumnsPerRow() const {
  const int usable = area.get_allocated_width() - 2 * kPadX;
  // A page not yet given its width has the least row, whatever its font.
  if (usable <= 0) return 2;
  return std::max(2, static_cast<int>(std::floor(usable * PANGO_SCALE / CellWidth())));
}

void PageView::Impl::Relayout() {
  if (index.Empty()) {
    layoutStale = true;
    UpdateAdjustment();
    area.queue_draw();
    return;
  }
  layoutStale = false;
  const int newColumns = ComputeColumnsPerRow();
  if (newColumns != index.ColumnsPerRow()) {
    const TextPos top = index.Empty() ? TextPos{} : index.RowStart(topRow);
    index.SetColumnsPerRow(newColumns);
    topRow = index.Empty() ? 0 : index.RowOf(top);
  }
  UpdateAdjustment();
  area.queue_draw();
}

void PageView::Impl::EnsureLayout() {
  if (!layoutStale) return;
  layoutStale = false;
  const int newColumns = ComputeColumnsPerRow();
  if (newColumns != index.ColumnsPerRow()) index.SetColumnsPerRow(newColumns);
}

int PageView::Impl::PageRows() const {
  const int usable = area.get_allocated_height() - 2 * kPadY;
  // A page not yet given its height shows the least page, whatever its font.
  if (usable <= 0) return 1;
  return std::max(1, usable / RowHeight());
}

// The attributes go in first: setting them later would shape the row again,
// off the grid.
Glib::RefPtr<Pango::Layout> PageView::Impl::MakeLayout(const PageRow& row, Pango::AttrList attributes) {
  auto layout = area.create_pango_layout(row.shown);
  layout->set_font_description(font);
  layout->set_auto_dir(false);
  layout->set_attributes(attributes);
  SnapToCells(layout->gobj(), CellWidth());
  return layout;
}

TextPos PageView::Impl::PositionAt(double x, double y) {
  if (index.Empty()) return {};
  const double rel = std::floor((y - kPadY) / RowHeight());
  const double row = static_cast<double>(topRow) + rel;
  if (row < 0) return {0, 0};
  if (row >= static_cast<double>(index.RowCount())) return {index.LineCount() - 1, index.Lines().back().size()};
  const PageRow r = index.RowAt(static_cast<std::uint64_t>(row));
  auto layout = MakeLayout(r);
  int at = 0;
  int trailing = 0;
  layout->xy_to_index(static_cast<int>((x - kPadX) * PANGO_SCALE), 0, at, trailing);
  const char* text = r.shown.c_str();
  at = static_cast<int>(g_utf8_offset_to_pointer(text + at, trailing) - text);
  auto it = std::lower_bound(r.starts.begin(), r.starts.end(), at,
                             [](const std::pair<int, std::size_t>& s, int i) { return s.first < i; });
  return {r.line, it == r.starts.end() ? r.end : it->second};
}

}  // namespace pixharbor
