// The page view draws its text itself because a general text widget lays
// out whole paragraphs: a result page that is one line of megabytes takes a
// minute to show there.  Here wrapping is arithmetic on character cells of
// a monospace font, counted once per line when it is appended, and only the
// rows on screen are decoded, shaped and drawn.  This file puts the widgets
// together and holds the facade; page_view_impl.h lists the other parts.
#include "platform/ui/page_view.h"

#include <stdexcept>

#include "platform/ui/page_view_impl.h"
#include "platform/ui/style_sheet.h"
#include "text/line_cells.h"

namespace pixharbor {

using namespace page_view;

PageView::Impl::Impl(PageView& view) : owner(view), adjustment(Gtk::Adjustment::create(0, 0, 0, 1, 1, 0)) {
  scrollbar.set_orientation(Gtk::ORIENTATION_VERTICAL);
  scrollbar.set_adjustment(adjustment);
  scrollbar.set_vexpand(true);
  area.set_hexpand(true);
  area.set_vexpand(true);
  area.set_can_focus(true);
  area.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::SCROLL_MASK |
                  Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK);
  auto style = area.get_style_context();
  style->add_class(GTK_STYLE_CLASS_VIEW);
  style->add_class(kFrameClass);
  AddWidgetStyleSheet(style, "the page view's frame",
                      std::string(".") + kFrameClass + " { border: 1px solid @borders; }");
  area.get_accessible()->set_role(Atk::ROLE_TEXT);
  owner.attach(area, 0, 0);
  owner.attach(scrollbar, 1, 0);

  adjustment->signal_value_changed().connect(sigc::mem_fun(*this, &Impl::OnAdjustmentChanged));
  area.signal_draw().connect(sigc::mem_fun(*this, &Impl::OnDraw));
  area.signal_size_allocate().connect(sigc::mem_fun(*this, &Impl::OnSizeAllocate));
  area.signal_style_updated().connect(sigc::mem_fun(*this, &Impl::OnFontChanged));
  area.signal_screen_changed().connect([this](const Glib::RefPtr<Gdk::Screen>&) { OnFontChanged(); });
  area.signal_realize().connect(sigc::mem_fun(*this, &Impl::OnRealize));
  area.signal_button_press_event().connect(sigc::mem_fun(*this, &Impl::OnButtonPress));
  area.signal_button_release_event().connect(sigc::mem_fun(*this, &Impl::OnButtonRelease));
  area.signal_motion_notify_event().connect(sigc::mem_fun(*this, &Impl::OnMotion));
  area.signal_scroll_event().connect(sigc::mem_fun(*this, &Impl::OnScroll));
  area.signal_key_press_event().connect(sigc::mem_fun(*this, &Impl::OnKeyPress));

  // The window names the page view as a whole, but assistive technology
  // meets the part that takes the focus, so the name is passed on to it:
  // when it is shown, and on each later change (ATK announces only
  // changes, not the first name).
  if (auto outer = owner.get_accessible()) {
    outer->property_accessible_name().signal_changed().connect(sigc::mem_fun(*this, &Impl::PassOnName));
  }

  SetAccessibleText(area, this);
  SetFont(11);
}

PageView::Impl::~Impl() {
  SetAccessibleText(area, nullptr);
  autoScroll.disconnect();
  ReleasePrimary();
  owner.remove(scrollbar);
  owner.remove(area);
}

void PageView::Impl::Clear() {
  note.Set({});
  dragging = false;
  autoScroll.disconnect();
  Select({}, {});
  AnnounceRemoved(area, 0, CharacterCount());
  index.Clear();
  topRow = 0;
  UpdateAdjustment();
  area.queue_draw();
}

PageView::PageView() : impl_(std::make_unique<Impl>(*this)) {}

PageView::~PageView() = default;

void PageView::Clear() { impl_->Clear(); }

void PageView::AppendLine(std::string line) {
  const std::uint64_t before = impl_->CharacterCount();
  impl_->EnsureLayout();
  impl_->index.Append(std::move(line));
  impl_->UpdateAdjustment();
  impl_->area.queue_draw();
  AnnounceInserted(impl_->area, before, impl_->CharacterCount() - before);
}

void PageView::AppendLines(std::vector<std::string> lines) {
  const std::uint64_t before = impl_->CharacterCount();
  impl_->EnsureLayout();
  impl_->index.Reserve(lines.size());
  for (std::string& line : lines) impl_->index.Append(std::move(line));
  impl_->UpdateAdjustment();
  impl_->area.queue_draw();
  AnnounceInserted(impl_->area, before, impl_->CharacterCount() - before);
}

void PageView::SetFirstLineNote(std::string note) { impl_->note.Set(std::move(note)); }

const std::string& PageView::FirstLineNote() const { return impl_->note.Text(); }

std::size_t PageView::LineCount() const { return impl_->index.LineCount(); }

const std::string& PageView::Line(std::size_t index) const { return impl_->index.Lines().at(index); }

std::string PageView::Text() const {
  const std::vector<std::string>& lines = impl_->index.Lines();
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(lines[i]);
  }
  return text;
}

void PageView::SetFontPixelHeight(int pixels) { impl_->SetFont(pixels); }

std::string PageView::SelectedText() const { return impl_->SelectedText(); }

void PageView::SelectAll() { impl_->SelectAll(); }

void PageView::ScrollToLine(std::size_t index) {
  if (impl_->index.Empty()) return;
  impl_->ScrollTo(impl_->index.FirstRowOf(std::min(index, impl_->index.LineCount() - 1)));
}

void PageView::ScrollToEnd() { impl_->ScrollTo(impl_->MaxTopRow()); }

int PageView::ColumnsPerRow() const {
  impl_->EnsureLayout();
  return impl_->index.ColumnsPerRow();
}

std::uint64_t PageView::RowCount() const { return impl_->index.RowCount(); }

std::uint64_t PageView::TopRow() const { return impl_->topRow; }

int PageView::VisibleRowCount() const { return impl_->PageRows(); }

std::uint64_t PageView::FramesDrawn() const { return impl_->frames; }

std::vector<std::string> PageView::DrawnRows() const { return impl_->drawnRows; }

std::string PageView::RowText(std::uint64_t row) const {
  if (row >= impl_->index.RowCount()) throw std::out_of_range("page row");
  return impl_->index.RowAt(row).shown;
}

Gtk::Widget& PageView::TextArea() { return impl_->area; }

std::uint64_t PageView::DisplayColumns(std::string_view bytes) { return MeasureLine(bytes).cells; }

std::uint64_t PageView::RowsForColumns(std::uint64_t columns, int columnsPerRow) {
  return pixharbor::RowsForColumns(columns, columnsPerRow);
}

}  // namespace pixharbor
