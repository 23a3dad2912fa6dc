// The marks: the icon renderer's cell data, the tooltip, and the sparse
// table behind them.
#include "platform/ui/list_marks.h"

#include <algorithm>

#include "platform/ui/failure_mark.h"

namespace pixharbor {
namespace {

std::size_t RowOf(GtkTreeModel* model, GtkTreeIter* iter) {
  GtkTreePath* path = gtk_tree_model_get_path(model, iter);
  const std::size_t row = path != nullptr && gtk_tree_path_get_depth(path) > 0
                              ? static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0])
                              : static_cast<std::size_t>(-1);
  gtk_tree_path_free(path);
  return row;
}

}  // namespace

ListMarks::ListMarks(Gtk::TreeView& view, Gtk::TreeViewColumn& textColumn)
    : view_(view), textColumn_(textColumn), renderer_(FailureMarkRendererNew()) {
  g_object_ref_sink(renderer_);
  // The row keeps the height of its text: the icon asks for no height of
  // its own and is drawn within the row.
  g_object_set(renderer_, "stock-size", GTK_ICON_SIZE_MENU, "xpad", 1, "ypad", 0, nullptr);
  gtk_cell_renderer_set_fixed_size(renderer_, -1, 1);
  gtk_tree_view_column_pack_start(column_.gobj(), renderer_, FALSE);
  gtk_tree_view_column_set_cell_data_func(column_.gobj(), renderer_, &ListMarks::CellData, this, nullptr);
  // The view's fixed-height mode needs every column of fixed width.
  column_.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
  column_.set_fixed_width(width_);
  column_.set_visible(false);
  column_.set_title("Failure");
  cursor_ = view_.signal_cursor_changed().connect(sigc::mem_fun(*this, &ListMarks::OnCursorChanged));
  press_ = view_.signal_button_press_event().connect(sigc::mem_fun(*this, &ListMarks::OnButtonEvent), false);
  release_ = view_.signal_button_release_event().connect(sigc::mem_fun(*this, &ListMarks::OnButtonEvent), false);
}

void ListMarks::PutColumnInView() { view_.insert_column(column_, 0); }

ListMarks::~ListMarks() {
  cursor_.disconnect();
  press_.disconnect();
  release_.disconnect();
  tooltip_.disconnect();
  g_object_unref(renderer_);
}

void ListMarks::CellData(GtkTreeViewColumn*, GtkCellRenderer*, GtkTreeModel* model, GtkTreeIter* iter, gpointer self) {
  static_cast<ListMarks*>(self)->OnCellData(model, iter);
}

void ListMarks::OnCellData(GtkTreeModel* model, GtkTreeIter* iter) {
  const std::string* reason = rows_.empty() ? nullptr : ReasonOf(RowOf(model, iter));
  // An empty icon name draws nothing but keeps the row's text where the
  // marked rows have it.
  g_object_set(renderer_, "icon-name", reason != nullptr ? kFailureIconName : nullptr, nullptr);
  SetFailureCellReason(renderer_, reason != nullptr ? reason->c_str() : nullptr);
}

const std::string* ListMarks::ReasonOf(std::size_t index) const {
  const auto found = rows_.find(index);
  return found == rows_.end() ? nullptr : &reasons_[found->second];
}

void ListMarks::Set(std::size_t index, const std::string& reason) {
  if (reason.empty()) {
    if (rows_.erase(index) == 0) return;
    if (CursorOnEmptyCell(false)) MoveCursorToText();
  } else {
    auto [number, added] = numbers_.try_emplace(reason, static_cast<std::uint32_t>(reasons_.size()));
    if (added) reasons_.push_back(reason);
    rows_[index] = number->second;
    Show(true);
  }
  // The view redraws the row, and the accessible object of its cell, if
  // there is one, reads the reason afresh.
  GtkTreeModel* model = gtk_tree_view_get_model(view_.gobj());
  GtkTreeIter iter;
  if (model == nullptr || index > static_cast<std::size_t>(G_MAXINT) ||
      !gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<gint>(index)))
    return;
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  gtk_tree_model_row_changed(model, path, &iter);
  gtk_tree_path_free(path);
}

std::string ListMarks::Reason(std::size_t index) const {
  const std::string* reason = ReasonOf(index);
  return reason != nullptr ? *reason : std::string();
}

void ListMarks::Clear() {
  rows_.clear();
  numbers_.clear();
  SetFailureCellReason(renderer_, nullptr);
  reasons_.clear();
  Show(false);
}

void ListMarks::SetIconColumnWidth(int pixels) {
  if (shown_) textColumn_.set_fixed_width(textColumn_.get_fixed_width() + width_ - pixels);
  width_ = pixels;
  column_.set_fixed_width(width_);
}

void ListMarks::Show(bool shown) {
  if (shown == shown_) return;
  if (!shown && CursorOnEmptyCell(true)) MoveCursorToText();
  shown_ = shown;
  textColumn_.set_fixed_width(std::max(1, textColumn_.get_fixed_width() + (shown ? -width_ : width_)));
  column_.set_visible(shown);
  view_.set_has_tooltip(shown);
  tooltip_.disconnect();
  if (shown) tooltip_ = view_.signal_query_tooltip().connect(sigc::mem_fun(*this, &ListMarks::OnQueryTooltip));
  view_.queue_draw();
}

bool ListMarks::CursorOnEmptyCell(bool columnGoing) const {
  GtkTreePath* cursor = nullptr;
  GtkTreeViewColumn* column = nullptr;
  gtk_tree_view_get_cursor(view_.gobj(), &cursor, &column);
  const bool empty =
      cursor != nullptr && column == column_.gobj() && gtk_tree_path_get_depth(cursor) > 0 &&
      (columnGoing || ReasonOf(static_cast<std::size_t>(gtk_tree_path_get_indices(cursor)[0])) == nullptr);
  if (cursor != nullptr) gtk_tree_path_free(cursor);
  return empty;
}

void ListMarks::OnCursorChanged() {
  // The cursor came from a marked icon cell (which assistive technology
  // gave the focus) to a row without a mark: the focus goes on to the
  // text.  While MoveCursorToText sets the cursor, the view tells of the
  // new cursor before it takes its new column; that is no second move.
  if (!movingCursor_ && CursorOnEmptyCell(false)) MoveCursorToText();
}

bool ListMarks::OnButtonEvent(GdkEventButton* event) {
  // The view gives the focus to the column pressed, and tells of the new
  // focus cell as it does (on the cursor's old row first, then on the new
  // one), before any handler can move it.  So a press on the icon column
  // is made a press on the text beside it, before the view sees it: the
  // focus never comes to an icon cell by the pointer, and the row is
  // selected as by any other press on it.
  const auto rows = view_.get_bin_window();
  if (shown_ && rows && event->window == rows->gobj()) {
    int x = 0;
    int y = 0;
    view_.convert_bin_window_to_tree_coords(static_cast<int>(event->x), static_cast<int>(event->y), x, y);
    const int left = column_.get_x_offset();
    if (x >= left && x < left + column_.get_width()) event->x += left + column_.get_width() - x;
  }
  return false;
}

void ListMarks::MoveCursorToText() {
  GtkTreePath* cursor = nullptr;
  gtk_tree_view_get_cursor(view_.gobj(), &cursor, nullptr);
  if (cursor == nullptr) return;
  // Setting the cursor selects its row; the selection stays where it was
  // (a run's last saved address, say).
  GtkTreeSelection* selection = gtk_tree_view_get_selection(view_.gobj());
  GtkTreeModel* model = nullptr;
  GtkTreeIter selected;
  GtkTreePath* selectedPath = gtk_tree_selection_get_selected(selection, &model, &selected)
                                  ? gtk_tree_model_get_path(model, &selected)
                                  : nullptr;
  movingCursor_ = true;
  gtk_tree_view_set_cursor(view_.gobj(), cursor, textColumn_.gobj(), FALSE);
  movingCursor_ = false;
  gtk_tree_path_free(cursor);
  if (selectedPath != nullptr) {
    gtk_tree_selection_select_path(selection, selectedPath);
    gtk_tree_path_free(selectedPath);
  } else {
    gtk_tree_selection_unselect_all(selection);
  }
}

bool ListMarks::OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  GtkTreeModel* model = nullptr;
  GtkTreePath* path = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_view_get_tooltip_context(view_.gobj(), &x, &y, keyboard, &model, &path, &iter)) return false;
  const std::string* reason = ReasonOf(RowOf(model, &iter));
  if (reason != nullptr) {
    tooltip->set_text(*reason);
    gtk_tree_view_set_tooltip_row(view_.gobj(), tooltip->gobj(), path);
  }
  gtk_tree_path_free(path);
  return reason != nullptr;
}

}  // namespace pixharbor
