// Scrolling the page view by rows: the scroll bar, the wheel and the keys.
#include "platform/ui/page_view_impl.h"

namespace pixharbor {

using namespace page_view;

std::uint64_t PageView::Impl::MaxTopRow() const {
  if (index.Empty()) return 0;
  const std::uint64_t page = PageRows();
  return index.RowCount() > page ? index.RowCount() - page : 0;
}

void PageView::Impl::UpdateAdjustment() {
  topRow = std::min(topRow, MaxTopRow());
  // An empty page scrolls nowhere, whatever its page: it takes one row, and
  // its font need not be measured for it.
  const double page = index.Empty() ? 1 : PageRows();
  const double value = static_cast<double>(topRow);
  const double upper = static_cast<double>(index.RowCount());
  const double pageStep = std::max(1.0, page - 1);
  // The scroll bar hears of every configuration, one that changes nothing
  // too, and lays itself out again: the many relayouts while the window is
  // built mostly leave the page as it was.
  if (adjustment->get_value() == value && adjustment->get_lower() == 0 && adjustment->get_upper() == upper &&
      adjustment->get_step_increment() == 1 && adjustment->get_page_increment() == pageStep &&
      adjustment->get_page_size() == page)
    return;
  updatingAdjustment = true;
  adjustment->configure(value, 0, upper, 1, pageStep, page);
  updatingAdjustment = false;
}

void PageView::Impl::ScrollTo(std::uint64_t row) {
  row = std::min(row, MaxTopRow());
  if (row == topRow) return;
  topRow = row;
  UpdateAdjustment();
  area.queue_draw();
}

void PageView::Impl::ScrollBy(double rows) {
  // Clamped as a double, before the cast, because converting a negative value to unsigned is
  // undefined. From row 2, scrolling by -3 gives row 0.
  const double target = std::clamp(static_cast<double>(topRow) + rows, 0.0, static_cast<double>(MaxTopRow()));
  ScrollTo(static_cast<std::uint64_t>(target));
}

void PageView::Impl::OnAdjustmentChanged() {
  if (updatingAdjustment) return;
  // The scroll bar can stop between rows, so its value is rounded to a whole row. The rounded
  // value is not written back to the adjustment.
  const double value = std::max(0.0, std::round(adjustment->get_value()));
  topRow = std::min(static_cast<std::uint64_t>(value), MaxTopRow());
  area.queue_draw();
}

bool PageView::Impl::OnScroll(GdkEventScroll* event) {
  switch (event->direction) {
    case GDK_SCROLL_UP:
      ScrollBy(-kWheelRows);
      return true;
    case GDK_SCROLL_DOWN:
      ScrollBy(kWheelRows);
      return true;
    case GDK_SCROLL_SMOOTH: {
      // Smooth deltas can be less than a row, so the fraction is carried to the next event. Two
      // deltas of 0.2 add up to 1.2 rows: the first scrolls nothing, the second scrolls one row
      // and leaves 0.2. Truncation treats both directions alike.
      wheelRest += event->delta_y * kWheelRows;
      const double whole = std::trunc(wheelRest);
      wheelRest -= whole;
      if (whole != 0) ScrollBy(whole);
      return true;
    }
    default:
      return false;
  }
}

// Ctrl+C (or Ctrl+Insert) copies and Ctrl+A selects all; the arrows, the
// page keys, Home and End scroll.  Every other key is left to the window,
// so that its focus keys still work.
bool PageView::Impl::OnKeyPress(GdkEventKey* event) {
  // The mask drops lock keys such as Caps Lock from the state, and lowering the key value lets
  // Ctrl+C match when Caps Lock yields a capital.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const bool control = modifiers == GDK_CONTROL_MASK;
  if (control && (key == GDK_KEY_c || key == GDK_KEY_Insert)) {
    CopyToClipboard();
    return true;
  }
  if (control && key == GDK_KEY_a) {
    SelectAll();
    return true;
  }
  // Past this point only plain keys and Ctrl alone remain, so Ctrl with an arrow scrolls as the
  // arrow does, while Shift or Alt combinations go to the window.
  if (modifiers != 0 && !control) return false;
  // One row less than a page, matching the scroll bar's page step, so a row of context stays
  // visible: 30 visible rows move by 29.
  const double page = std::max(1, PageRows() - 1);
  switch (key) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      ScrollBy(-1);
      return true;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      ScrollBy(1);
      return true;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      ScrollBy(-page);
      return true;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      ScrollBy(page);
      return true;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      ScrollTo(0);
      return true;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      ScrollTo(MaxTopRow());
      return true;
    default:
      return false;
  }
}

}  // namespace pixharbor
