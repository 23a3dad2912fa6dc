// The progress bar with its value drawn as text inside the bar.
#include "platform/ui/progress_bar.h"

#include <gdkmm/general.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace pixharbor {

ProgressBar::ProgressBar() : Glib::ObjectBase("PixharborProgressBar"), bar_("#000080"), textColour_("#000080") {
  SetAccessibleText(*this, this);
  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_PROGRESS_BAR);
}

ProgressBar::~ProgressBar() { SetAccessibleText(*this, nullptr); }

std::uint64_t ProgressBar::CharacterCount() const { return g_utf8_strlen(text_.c_str(), -1); }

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

  // Trough: a sunken box, always in the light colour the bar's colours were
  // chosen for.  A dark theme's trough would leave the navy text at little
  // more than 1:1; on white it has 16:1.
  Gdk::RGBA border("#b6b6b3");
  style->lookup_color("borders", border);
  Gdk::Cairo::set_source_rgba(cr, TroughColour());
  cr->rectangle(0, 0, width, height);
  cr->fill();
  Gdk::Cairo::set_source_rgba(cr, border);
  cr->set_line_width(1);
  cr->rectangle(0.5, 0.5, width - 1, height - 1);
  cr->stroke();

  const double filled = (width - 2) * get_fraction();
  if (filled > 0) {
    Gdk::Cairo::set_source_rgba(cr, bar_);
    cr->rectangle(1, 1, filled, height - 2);
    cr->fill();
  }

  auto layout = create_pango_layout(text_);
  int textWidth = 0, textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  const double textLeft = (width - textWidth) / 2.0, textTop = (height - textHeight) / 2.0;
  // The text in its own colour over the trough, and over the bar in the
  // colour that reads best on the bar: the part of a glyph that lies on the
  // bar takes the bar's text colour, so each part keeps its contrast.
  const Gdk::RGBA onBar = TextColourOn(bar_, textColour_);
  for (const bool overBar : {false, true}) {
    cr->save();
    if (overBar) {
      cr->rectangle(1, 0, filled, height);
    } else {
      cr->rectangle(1 + filled, 0, width - 1 - filled, height);
    }
    cr->clip();
    Gdk::Cairo::set_source_rgba(cr, overBar ? onBar : textColour_);
    cr->move_to(textLeft, textTop);
    layout->show_in_cairo_context(cr);
    cr->restore();
  }
  return true;
}

double ProgressBar::Luminance(const Gdk::RGBA& colour) {
  auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.get_red()) + 0.7152 * linear(colour.get_green()) + 0.0722 * linear(colour.get_blue());
}

double ProgressBar::Contrast(const Gdk::RGBA& a, const Gdk::RGBA& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Gdk::RGBA ProgressBar::TextColourOn(const Gdk::RGBA& background, const Gdk::RGBA& preferred) {
  if (Contrast(preferred, background) >= kMinimumContrast) return preferred;
  const Gdk::RGBA white("#ffffff"), black("#000000");
  return Contrast(white, background) >= Contrast(black, background) ? white : black;
}

}  // namespace pixharbor
