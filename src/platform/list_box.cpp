#include "platform/list_box.h"

#include <glib.h>

namespace pixharbor {

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* bad = nullptr;
    // g_utf8_validate_len stops at the first invalid byte (and at NUL,
    // which it does not accept either).
    if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &bad)) {
      out.append(p, end);
      break;
    }
    out.append(p, bad);
    out.append("\xEF\xBF\xBD");  // U+FFFD for the one bad byte
    p = bad + 1;
  }
  return out;
}

ListBox::ListBox() : store_(Gtk::ListStore::create(columns_)) {
  view_.set_model(store_);
  view_.set_headers_visible(false);
  view_.set_enable_search(false);
  column_.pack_start(renderer_, true);
  column_.add_attribute(renderer_.property_text(), columns_.text);
  column_.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  view_.append_column(column_);
  // Every row has the same height, which lets the view skip measuring each
  // one: lists of many thousand addresses fill at once.
  view_.set_fixed_height_mode(true);
  view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  set_shadow_type(Gtk::SHADOW_IN);
  add(view_);
}

void ListBox::Clear() {
  store_->clear();
  lines_.clear();
}

void ListBox::AddLine(std::string_view line) {
  lines_.emplace_back(line);
  auto row = *store_->append();
  row[columns_.text] = DisplayText(line);
}

void ListBox::SetTopIndex(std::size_t index) {
  if (index >= lines_.size()) return;
  Gtk::TreePath path;
  path.push_back(static_cast<int>(index));
  view_.scroll_to_row(path, 0.0);
}

void ListBox::SetSelected(std::size_t index) {
  if (index >= lines_.size()) return;
  Gtk::TreePath path;
  path.push_back(static_cast<int>(index));
  view_.get_selection()->select(path);
}

std::optional<std::size_t> ListBox::Selected() const {
  auto selection = const_cast<Gtk::TreeView&>(view_).get_selection();
  auto it = selection->get_selected();
  if (!it) return std::nullopt;
  return static_cast<std::size_t>(store_->get_path(it)[0]);
}

void ListBox::SetFontPixelHeight(int pixels) {
  Pango::FontDescription font = view_.get_style_context()->get_font();
  font.set_absolute_size(pixels * Pango::SCALE);
  renderer_.property_font_desc() = font;
  // fixed-height mode measured the rows with the old font
  renderer_.set_fixed_size(-1, -1);
  view_.columns_autosize();
}

void ListBox::SetScrollWidth(int pixels) { column_.set_fixed_width(pixels); }

}  // namespace pixharbor
