// The progress bar with its value drawn as text inside the bar.
#include "platform/progress_bar.h"

#include <gdkmm/general.h>
#include <pangomm/layout.h>

#include <algorithm>

namespace pixharbor {

// Paints the bar by hand and keeps what assistive clients read in step with it. The constructor
// registers this object as the widget's text source and the destructor withdraws it, so no later
// query reaches a destroyed bar. The setters store a value and queue a redraw, and on_draw
// combines those values with the fraction GTK holds.
ProgressBar::ProgressBar() : Glib::ObjectBase("PixharborProgressBar"), bar_("#000080"), textColour_("#000080") {
  SetAccessibleText(*this, this);
  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_PROGRESS_BAR);
}

ProgressBar::~ProgressBar() { SetAccessibleText(*this, nullptr); }

std::uint64_t ProgressBar::CharacterCount() const { return g_utf8_strlen(text_.c_str(), -1); }

// Offsets count characters, not bytes: in "aé", [1, 2) returns the two bytes of "é". Clamping end
// and rejecting start >= end keeps both pointer walks inside the string, since
// g_utf8_offset_to_pointer does no bounds check.
std::string ProgressBar::TextBetween(std::uint64_t start, std::uint64_t end) const {
  const std::uint64_t count = CharacterCount();
  end = std::min(end, count);
  if (start >= end) return {};
  const char* from = g_utf8_offset_to_pointer(text_.c_str(), static_cast<glong>(start));
  const char* to = g_utf8_offset_to_pointer(text_.c_str(), static_cast<glong>(end));
  return std::string(from, to);
}

// The text is one line.
AccessibleText::Span ProgressBar::LineAt(std::uint64_t) const { return {0, CharacterCount()}; }

void ProgressBar::SetBarColour(const Gdk::RGBA& colour) {
  bar_ = colour;
  queue_draw();
}

void ProgressBar::SetTextColour(const Gdk::RGBA& colour) {
  textColour_ = colour;
  queue_draw();
}

void ProgressBar::SetText(std::string text) {
  if (text == text_) return;
  // Sent while text_ still holds the old characters, so the count is the old one; the insertion
  // below counts the new ones.
  AnnounceRemoved(*this, 0, CharacterCount());
  text_ = std::move(text);
  if (auto accessible = get_accessible()) accessible->set_description(text_);
  AnnounceInserted(*this, 0, CharacterCount());
  queue_draw();
}

bool ProgressBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  auto style = get_style_context();

  // Trough: a sunken box in the theme's view colours, as a list box has.
  Gdk::RGBA base("#ffffff"), border("#b6b6b3");
  style->lookup_color("theme_base_color", base);
  style->lookup_color("borders", border);
  Gdk::Cairo::set_source_rgba(cr, base);
  cr->rectangle(0, 0, width, height);
  cr->fill();
  Gdk::Cairo::set_source_rgba(cr, border);
  cr->set_line_width(1);
  cr->rectangle(0.5, 0.5, width - 1, height - 1);
  cr->stroke();

  // One pixel of border is left free on each side: a width of 202 at fraction 0.5 fills 100
  // pixels, starting at x = 1.
  const double filled = (width - 2) * get_fraction();
  if (filled > 0) {
    Gdk::Cairo::set_source_rgba(cr, bar_);
    cr->rectangle(1, 1, filled, height - 2);
    cr->fill();
  }

  auto layout = create_pango_layout(text_);
  int textWidth = 0, textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  Gdk::Cairo::set_source_rgba(cr, textColour_);
  cr->move_to((width - textWidth) / 2.0, (height - textHeight) / 2.0);
  layout->show_in_cairo_context(cr);
  return true;
}

}  // namespace pixharbor
