// The list box: exact bytes kept, bounded displayable text shown, one
// selection.
#include "platform/ui/list_box.h"

#include <algorithm>
#include <utility>

#include "platform/ui/first_frame.h"
#include "platform/ui/line_model.h"

namespace pixharbor {

ListBox::ListBox() : model_(LineModelNew(&lines_)) {
  view_.set_headers_visible(false);
  view_.set_enable_search(false);
  column_.pack_start(renderer_, true);
  column_.add_attribute(renderer_, "text", 0);
  column_.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  // Every row has the same height, which lets the view skip measuring each
  // one: lists of many thousand addresses fill at once.
  view_.set_fixed_height_mode(true);
  view_.get_selection()->set_mode(Gtk::SELECTION_SINGLE);
  Attach();
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  set_shadow_type(Gtk::SHADOW_IN);
  add(view_);
  // An empty list draws nothing of its columns, and the view makes and
  // realizes a header button for each, never shown: the columns join the
  // view with the first line, or once the window has been drawn, so that
  // the window's start does without the buttons.
  AfterFirstFrame(*this, [this] { TakeColumns(); });
}

void ListBox::TakeColumns() {
  if (columnsTaken_) return;
  columnsTaken_ = true;
  marks_.PutColumnInView();
  view_.append_column(column_);
  if (fontPixels_ > 0) ApplyFont();
}

// The model may outlive the list box (the view's accessible object can hold
// it a while longer); it must not read the lines after they are gone.
ListBox::~ListBox() {
  gtk_tree_view_set_model(view_.gobj(), nullptr);
  LineModelForget(model_.get());
}

void ListBox::Attach() { gtk_tree_view_set_model(view_.gobj(), model_.get()); }

void ListBox::Clear() {
  // The view takes the emptied model afresh instead of being told of every
  // removal, one at a time.
  if (updating_ == 0) gtk_tree_view_set_model(view_.gobj(), nullptr);
  lines_.clear();
  marks_.Clear();
  LineModelReset(model_.get());
  if (updating_ == 0) Attach();
}

void ListBox::AddLine(std::string_view line) {
  TakeColumns();
  lines_.push_back(line);
  if (updating_ == 0) LineModelAppended(model_.get(), lines_.size() - 1);
}

void ListBox::SetLines(LineList lines) {
  TakeColumns();
  if (updating_ == 0) gtk_tree_view_set_model(view_.gobj(), nullptr);
  lines_ = std::move(lines);
  marks_.Clear();
  LineModelReset(model_.get());
  if (updating_ == 0) Attach();
}

void ListBox::BeginUpdate() {
  if (updating_++ == 0) gtk_tree_view_set_model(view_.gobj(), nullptr);
}

void ListBox::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) Attach();
}

void ListBox::SetTopIndex(std::size_t index) {
  if (index >= lines_.size()) return;
  Gtk::TreePath path;
  path.push_back(static_cast<int>(index));
  // The view's own scrolling to a row glides there over a few frames, so
  // the top line would be right only some time later; once the rows are
  // laid out the row's place is known and the list is put there at once.
  // All rows have one height, so the list's height is known even before
  // the view has been given the room for rows just added.
  if (view_.get_realized() && gtk_tree_view_get_model(view_.gobj()) != nullptr) {
    Gdk::Rectangle row;
    view_.get_background_area(path, column_, row);
    if (row.get_height() > 0) {
      int treeX = 0;
      int treeY = 0;
      view_.convert_bin_window_to_tree_coords(0, row.get_y(), treeX, treeY);
      auto adjustment = view_.get_vadjustment();
      const double height = static_cast<double>(lines_.size()) * row.get_height();
      if (adjustment->get_upper() < height) adjustment->set_upper(height);
      adjustment->set_value(std::min<double>(treeY, adjustment->get_upper() - adjustment->get_page_size()));
      return;
    }
  }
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
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return std::nullopt;
  std::unique_ptr<GtkTreePath, decltype(&gtk_tree_path_free)> path(gtk_tree_model_get_path(model, &iter),
                                                                   &gtk_tree_path_free);
  return static_cast<std::size_t>(gtk_tree_path_get_indices(path.get())[0]);
}

void ListBox::SetFontPixelHeight(int pixels) {
  fontPixels_ = pixels;
  if (columnsTaken_) ApplyFont();
}

void ListBox::ApplyFont() {
  Pango::FontDescription font = view_.get_style_context()->get_font();
  font.set_absolute_size(fontPixels_ * Pango::SCALE);
  renderer_.property_font_desc() = font;
  // fixed-height mode measured the rows with the old font
  renderer_.set_fixed_size(-1, -1);
  view_.columns_autosize();
}

void ListBox::SetScrollWidth(int pixels) { column_.set_fixed_width(pixels); }

}  // namespace pixharbor
