// The list box: exact bytes kept, displayable text shown, one selection.
#include "platform/list_box.h"

namespace pixharbor {

ListBox::ListBox() {
  NewStore();
  view_.set_headers_visible(false);
  view_.set_enable_search(false);
  column_.pack_start(renderer_, true);
  column_.add_attribute(renderer_, "text", 0);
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

void ListBox::NewStore() {
  store_.reset(gtk_list_store_new(1, G_TYPE_STRING));
  if (updating_ == 0) gtk_tree_view_set_model(view_.gobj(), GTK_TREE_MODEL(store_.get()));
}

void ListBox::Clear() {
  // A fresh store instead of removing row by row: the view would otherwise
  // be told of every removal, one at a time.
  NewStore();
  lines_.clear();
}

void ListBox::AddLine(std::string_view line) {
  lines_.emplace_back(line);
  // One call that inserts the row with its text: a plain append followed by
  // setting the value costs twice the signals, which shows with thousands
  // of lines.
  const std::string shown = DisplayText(line);
  gtk_list_store_insert_with_values(store_.get(), nullptr, -1, 0, shown.c_str(), -1);
}

void ListBox::BeginUpdate() {
  if (updating_++ == 0) view_.unset_model();
}

void ListBox::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) gtk_tree_view_set_model(view_.gobj(), GTK_TREE_MODEL(store_.get()));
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
  GtkTreeSelection* selection = gtk_tree_view_get_selection(const_cast<GtkTreeView*>(view_.gobj()));
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, nullptr, &iter)) return std::nullopt;
  std::unique_ptr<GtkTreePath, decltype(&gtk_tree_path_free)> path(
      gtk_tree_model_get_path(GTK_TREE_MODEL(store_.get()), &iter), &gtk_tree_path_free);
  return static_cast<std::size_t>(gtk_tree_path_get_indices(path.get())[0]);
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
