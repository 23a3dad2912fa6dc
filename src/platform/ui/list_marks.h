// Failure marks on the rows of a list box: a warning icon in a column of
// its own before the text of each marked row, its reason as the row's
// tooltip (also by keyboard, Ctrl+F1) and as the accessible description of
// its icon cell.  Rows without a mark look as they always have: the icon
// column is hidden until the first mark is set (the text column then gives
// it its width, so no scroll bar appears), and goes again when the marks
// are cleared.  The text cells stay as they were, also for assistive
// technology.  The icon column is titled for assistive technology (its
// header is not shown).  The focus goes to the row's text: a click on the
// icon is a click on the row, and an icon cell takes the focus only when
// assistive technology gives it to a marked one, never on a row without a
// mark.
//
// The marks are sparse: a row index and the number of its reason, each
// distinct reason kept once, so a list of a million rows costs nothing for
// rows without a mark and a few dozen bytes for a row with one.
#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace pixharbor {

class ListMarks {
 public:
  // The marks of the rows of `view`, whose text column is `textColumn`.
  // The view and the column must outlive the marks.
  ListMarks(Gtk::TreeView& view, Gtk::TreeViewColumn& textColumn);
  ~ListMarks();
  ListMarks(const ListMarks&) = delete;
  ListMarks& operator=(const ListMarks&) = delete;

  // Puts the icon column into the view, before any other column; once,
  // before the text column joins it.
  void PutColumnInView();

  // Marks row `index` for `reason` (plain words); an empty reason takes
  // the mark away.  The row is redrawn, and its cell's description, if
  // assistive technology has asked for it already, follows.
  void Set(std::size_t index, const std::string& reason);
  // The reason of row `index`; empty when it has no mark.
  std::string Reason(std::size_t index) const;
  std::size_t Count() const { return rows_.size(); }
  // Takes every mark away (when the list is emptied).
  void Clear();

  // The icon column's width in pixels.
  void SetIconColumnWidth(int pixels);

 private:
  const std::string* ReasonOf(std::size_t index) const;
  void Show(bool shown);
  // Whether the view's cursor is on the icon cell of a row without a mark,
  // or with `columnGoing` on any icon cell.
  bool CursorOnEmptyCell(bool columnGoing) const;
  void OnCursorChanged();
  bool OnButtonEvent(GdkEventButton* event);
  // Moves the view's cursor to the text cell of its row, keeping the
  // selection as it is.
  void MoveCursorToText();
  void OnCellData(GtkTreeModel* model, GtkTreeIter* iter);
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  static void CellData(GtkTreeViewColumn*, GtkCellRenderer*, GtkTreeModel* model, GtkTreeIter* iter, gpointer self);

  Gtk::TreeView& view_;
  Gtk::TreeViewColumn& textColumn_;
  Gtk::TreeViewColumn column_;
  GtkCellRenderer* renderer_;
  int width_ = 20;
  std::unordered_map<std::size_t, std::uint32_t> rows_;
  // Distinct reasons; a deque keeps each text where it is while more are
  // added, since the renderer holds a pointer to the one it draws.
  std::deque<std::string> reasons_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  bool shown_ = false;
  sigc::connection tooltip_;
  sigc::connection cursor_;
  sigc::connection press_;
  sigc::connection release_;
  bool movingCursor_ = false;
};

}  // namespace pixharbor
