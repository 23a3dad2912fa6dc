// Selecting the page view's text with the mouse, and the two clipboards.
// The selection is kept as bytes of the stored lines; what goes to a
// clipboard is cleaned (text/display_text.h).
#include <glib.h>

#include "platform/ui/page_view_impl.h"
#include "text/display_text.h"
#include "text/utf8.h"

namespace pixharbor {

using namespace page_view;

namespace {

// Word class of a unit: blanks, word characters, and the rest, so that a
// double click takes a run of one kind.
int ClassOf(const Utf8Unit& u) {
  if (!u.valid) return 3;
  if (g_unichar_isspace(u.code) || u.code < 0x20) return 0;
  if (u.code == '_' || g_unichar_isalnum(u.code)) return 1;
  return 2;
}

}  // namespace

std::string PageView::Impl::SelectedText() const {
  const auto [begin, end] = Selection();
  return index.BytesBetween(begin, end);
}

void PageView::Impl::Select(TextPos from, TextPos to) {
  anchor = from;
  cursor = to;
  area.queue_draw();
  if (anchor == cursor) {
    ReleasePrimary();
  } else {
    ClaimPrimary();
  }
  AnnounceSelection(area);
  AnnounceCaret(area, index.CharOf(cursor));
}

void PageView::Impl::SelectAll() {
  if (index.Empty()) return;
  Select({0, 0}, {index.LineCount() - 1, index.Lines().back().size()});
}

void PageView::Impl::SelectWord(TextPos at) {
  const std::string& s = index.Line(at.line);
  if (s.empty()) return;
  std::size_t begin = at.byte;
  if (begin == s.size()) begin = PreviousUtf8Unit(s, begin);
  const int kind = ClassOf(DecodeUtf8(s, begin));
  std::size_t end = begin;
  while (end < s.size()) {
    const Utf8Unit u = DecodeUtf8(s, end);
    if (ClassOf(u) != kind) break;
    end += u.bytes;
  }
  while (begin > 0) {
    const std::size_t prev = PreviousUtf8Unit(s, begin);
    if (ClassOf(DecodeUtf8(s, prev)) != kind) break;
    begin = prev;
  }
  Select({at.line, begin}, {at.line, end});
}

void PageView::Impl::CopyToClipboard() {
  if (anchor == cursor) return;
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(DisplayText(SelectedText()));
}

// The PRIMARY selection is offered, not copied: its text is made only
// when another program asks, so selecting a whole large page costs
// nothing until it is pasted.
void PageView::Impl::ClaimPrimary() {
  if (ownsPrimary) return;
  auto primary = Gtk::Clipboard::get(GDK_SELECTION_PRIMARY);
  const std::vector<Gtk::TargetEntry> targets = {
      Gtk::TargetEntry("UTF8_STRING"), Gtk::TargetEntry("text/plain;charset=utf-8"), Gtk::TargetEntry("STRING"),
      Gtk::TargetEntry("TEXT"), Gtk::TargetEntry("text/plain")};
  ownsPrimary = primary->set(
      targets, [this](Gtk::SelectionData& data, guint) { data.set_text(DisplayText(SelectedText())); },
      [this]() { ownsPrimary = false; });
}

void PageView::Impl::ReleasePrimary() {
  if (ownsPrimary) Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->clear();
  ownsPrimary = false;
}

bool PageView::Impl::OnButtonPress(GdkEventButton* event) {
  if (event->button != 1) return false;
  area.grab_focus();
  if (index.Empty()) return true;
  const TextPos at = PositionAt(event->x, event->y);
  if (event->type == GDK_2BUTTON_PRESS) {
    dragging = false;
    SelectWord(at);
  } else if (event->type == GDK_3BUTTON_PRESS) {
    dragging = false;
    Select({at.line, 0}, {at.line, index.Line(at.line).size()});
  } else if (event->type == GDK_BUTTON_PRESS) {
    dragging = true;
    pointerX = event->x;
    pointerY = event->y;
    if (event->state & GDK_SHIFT_MASK) {
      cursor = at;
    } else {
      anchor = cursor = at;
    }
    area.queue_draw();
  }
  return true;
}

bool PageView::Impl::OnMotion(GdkEventMotion* event) {
  if (!dragging) return false;
  pointerX = event->x;
  pointerY = event->y;
  cursor = PositionAt(pointerX, pointerY);
  area.queue_draw();
  const bool outside = pointerY < 0 || pointerY >= area.get_allocated_height();
  if (outside && !autoScroll.connected()) {
    autoScroll = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Impl::OnAutoScroll), kAutoScrollMs);
  }
  return true;
}

// While a drag is held above or below the view, the page scrolls and the
// selection follows, faster the farther the pointer is.
bool PageView::Impl::OnAutoScroll() {
  if (!dragging) return false;
  const int height = area.get_allocated_height();
  double rows = 0;
  if (pointerY < 0) rows = std::floor(pointerY / RowHeight());
  if (pointerY >= height) rows = std::ceil((pointerY - height + 1) / RowHeight());
  if (rows == 0) return false;
  ScrollBy(rows);
  cursor = PositionAt(pointerX, pointerY);
  area.queue_draw();
  return true;
}

bool PageView::Impl::OnButtonRelease(GdkEventButton* event) {
  if (event->button != 1 || !dragging) return false;
  dragging = false;
  autoScroll.disconnect();
  Select(anchor, PositionAt(event->x, event->y));
  return true;
}

}  // namespace pixharbor
