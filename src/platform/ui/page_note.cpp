// The page note: its icon, tooltip and description.
#include "platform/ui/page_note.h"

#include "platform/ui/failure_mark.h"

namespace pixharbor {

// Holds one text and presents it on a borrowed widget as icon, tooltip and accessible description.
// Set updates the last two and queues a redraw; the icon appears when the drawing code calls Draw.
PageNote::PageNote(Gtk::Widget& area, std::function<bool(int y)> overLine)
    : area_(area), overLine_(std::move(overLine)) {
  area_.signal_query_tooltip().connect(sigc::mem_fun(*this, &PageNote::OnQueryTooltip));
}

void PageNote::Set(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  // GTK asks for a tooltip only while this is set.
  area_.set_has_tooltip(!text_.empty());
  if (auto accessible = area_.get_accessible()) accessible->set_description(text_);
  area_.queue_draw();
}

void PageNote::Draw(const Cairo::RefPtr<Cairo::Context>& cr, int x, int y, int size) {
  if (text_.empty() || size <= 0) return;
  const int scale = area_.get_scale_factor();
  Gtk::IconInfo icon =
      Gtk::IconTheme::get_default()->lookup_icon(kFailureIconName, size, scale, Gtk::ICON_LOOKUP_FORCE_SIZE);
  if (!icon) return;
  bool symbolic = false;
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  try {
    // In the text colour of the theme, as GTK draws its own symbolic icons.
    pixbuf = icon.load_symbolic(area_.get_style_context(), symbolic);
  } catch (const Glib::Error&) {
    return;
  }
  if (!pixbuf) return;
  cr->save();
  cr->translate(x, y);
  // The icon is loaded in device pixels: size 16 at scale 2 gives 32 pixels, halved here to cover
  // 16 units again.
  cr->scale(1.0 / scale, 1.0 / scale);
  Gdk::Cairo::set_source_pixbuf(cr, pixbuf, 0, 0);
  cr->paint();
  cr->restore();
}

bool PageNote::OnQueryTooltip(int, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  // A keyboard request has no pointer position to test against the line.
  if (text_.empty() || (!keyboard && !overLine_(y))) return false;
  tooltip->set_text(text_);
  return true;
}

}  // namespace pixharbor
