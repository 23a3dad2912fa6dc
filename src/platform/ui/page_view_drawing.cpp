// Drawing the page view: only the rows on screen are decoded, shaped and
// drawn, with the selection's band behind its characters.
#include <limits>

#include "platform/ui/page_view_impl.h"

namespace pixharbor {

using namespace page_view;

namespace {

// Index in the row's shown text of the unit that starts at `byte` (the
// row's end for bytes past it).
int ShownIndex(const PageRow& row, std::size_t byte) {
  auto it = std::lower_bound(row.starts.begin(), row.starts.end(), byte,
                             [](const std::pair<int, std::size_t>& s, std::size_t b) { return s.second < b; });
  return it == row.starts.end() ? row.starts.back().first : it->first;
}

// The selected part of `row`, as indices of its shown text; empty (0, 0)
// when the selection from `begin` to `end` leaves the row out.
std::pair<int, int> SelectedInRow(const PageRow& row, const TextPos& begin, const TextPos& end) {
  if (begin == end) return {0, 0};
  const std::size_t none = static_cast<std::size_t>(-1);
  const std::size_t lo = begin.line < row.line    ? row.begin
                         : begin.line == row.line ? std::max(row.begin, begin.byte)
                                                  : none;
  const std::size_t hi = end.line > row.line ? row.end : end.line == row.line ? std::min(row.end, end.byte) : 0;
  if (lo == none || lo >= hi) return {0, 0};
  return {ShownIndex(row, lo), ShownIndex(row, hi)};
}

// The selection's band behind a row, in Pango units from the row's left:
// one band a row, as the ranges of runs in different fonts would leave
// seams.  A selected line end shows as one selected cell after the text.
// Empty (x0 >= x1) when nothing of the row is selected.
std::pair<int, int> SelectionBand(const Glib::RefPtr<Pango::Layout>& layout, const PageRow& row, int from, int to,
                                  bool lineEndSelected, double cellWidth) {
  int x0 = std::numeric_limits<int>::max();
  int x1 = std::numeric_limits<int>::min();
  if (from < to) {
    for (const auto& [left, right] : layout->get_line(0)->get_x_ranges(from, to)) {
      x0 = std::min(x0, left);
      x1 = std::max(x1, right);
    }
  }
  if (lineEndSelected) {
    const int textEnd = static_cast<int>(std::lround(row.cells * cellWidth));
    x0 = std::min(x0, textEnd);
    x1 = std::max(x1, static_cast<int>(std::lround((row.cells + 1) * cellWidth)));
  }
  return {x0, x1};
}

}  // namespace

bool PageView::Impl::OnDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto style = area.get_style_context();
  const int width = area.get_allocated_width();
  const int height = area.get_allocated_height();
  style->render_background(cr, 0, 0, width, height);

  const Gdk::RGBA color = style->get_color(style->get_state());
  const auto [selectedColor, selectedBackground] = SelectedColors();
  const auto [selBegin, selEnd] = Selection();
  const bool anySelection = selBegin != selEnd;

  drawnRows.clear();
  cr->save();
  cr->rectangle(kPadX - 1, kPadY, width - 2 * kPadX + 2, height - 2 * kPadY);
  cr->clip();
  int y = kPadY;
  for (std::uint64_t row = topRow; row < index.RowCount() && y < height - kPadY; ++row, y += RowHeight()) {
    PageRow r = index.RowAt(row);
    const auto [from, to] = SelectedInRow(r, selBegin, selEnd);
    Pango::AttrList attributes;
    if (from < to) {
      auto fg = Pango::Attribute::create_attr_foreground(selectedColor.get_red_u(), selectedColor.get_green_u(),
                                                         selectedColor.get_blue_u());
      fg.set_start_index(from);
      fg.set_end_index(to);
      attributes.insert(fg);
    }
    auto layout = MakeLayout(r, attributes);
    const bool lineEndSelected = anySelection && r.lastOfLine && selBegin.line <= r.line && selEnd.line > r.line;
    if (const auto [x0, x1] = SelectionBand(layout, r, from, to, lineEndSelected, CellWidth()); x0 < x1) {
      Gdk::Cairo::set_source_rgba(cr, selectedBackground);
      const int left = kPadX + PANGO_PIXELS_FLOOR(x0);
      cr->rectangle(left, y, kPadX + PANGO_PIXELS_CEIL(x1) - left, RowHeight());
      cr->fill();
    }
    Gdk::Cairo::set_source_rgba(cr, color);
    cr->move_to(kPadX, y);
    layout->show_in_cairo_context(cr);
    drawnRows.push_back(std::move(r.shown));
  }
  cr->restore();
  // On the empty line below the address, so that no text is covered.
  if (const std::uint64_t row = index.LineCount() > 1 ? index.FirstRowOf(1) : 0;
      !note.Text().empty() && row >= topRow && row < topRow + PageRows())
    note.Draw(cr, kPadX, kPadY + static_cast<int>(row - topRow) * RowHeight(), RowHeight());
  style->render_frame(cr, 0, 0, width, height);
  if (area.has_focus()) style->render_focus(cr, 0, 0, width, height);
  ++frames;
  return true;
}

std::pair<Gdk::RGBA, Gdk::RGBA> PageView::Impl::SelectedColors() {
  auto style = area.get_style_context();
  style->context_save();
  style->remove_class(kFrameClass);
  const auto state = style->get_state() | Gtk::STATE_FLAG_SELECTED;
  style->set_state(state);
  const Gdk::RGBA foreground = style->get_color(state);
  GdkRGBA* background = nullptr;
  gtk_style_context_get(style->gobj(), static_cast<GtkStateFlags>(state), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                        &background, nullptr);
  style->context_restore();
  Gdk::RGBA result = foreground;
  if (background != nullptr) {
    result = Gdk::RGBA(background, true);
    gdk_rgba_free(background);
  }
  return {foreground, result};
}

}  // namespace pixharbor
