#include "platform/ui/focused_placeholder.h"

namespace pixharbor {

namespace {

bool DrawPlaceholder(Gtk::Entry& entry, const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!entry.has_focus() || entry.get_text_length() != 0) return false;
  const Glib::ustring placeholder = entry.get_placeholder_text();
  if (placeholder.empty()) return false;
  auto layout = entry.create_pango_layout(placeholder);
  int x = 0;
  int y = 0;
  // Where the entry lays out its (empty) text, in the widget's own
  // coordinates; the placeholder stands there when GTK draws it.
  entry.get_layout_offsets(x, y);
  auto style = entry.get_style_context();
  style->context_save();
  // GTK's placeholder is the text colour of the insensitive state.
  style->set_state(style->get_state() | Gtk::STATE_FLAG_INSENSITIVE);
  const Gdk::RGBA colour = style->get_color(style->get_state());
  style->context_restore();
  cr->save();
  Gdk::Cairo::set_source_rgba(cr, colour);
  cr->move_to(x, y);
  layout->show_in_cairo_context(cr);
  cr->restore();
  return false;
}

}  // namespace

void ShowPlaceholderWhileFocused(Gtk::Entry& entry) {
  // After the entry's own drawing: over its background, beside its cursor.
  entry.signal_draw().connect([&entry](const Cairo::RefPtr<Cairo::Context>& cr) { return DrawPlaceholder(entry, cr); },
                              true);
}

}  // namespace pixharbor
