// A list of text lines with single selection, like a classic list box: the
// lines keep their exact bytes, and a line that is not valid UTF-8 is shown
// with U+FFFD in place of the bad bytes (never dropped, never blank).  A
// line longer than any row can show is drawn as its first kShownBytes
// bytes followed by "…" (see ShownText); Line() still gives all its bytes.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/list_marks.h"
#include "text/line_list.h"

namespace pixharbor {

class ListBox : public Gtk::ScrolledWindow {
 public:
  ListBox();
  ~ListBox() override;

  void Clear();
  void AddLine(std::string_view line);
  // Shows `lines` in place of every line and mark: the list shares their
  // bytes with the caller's copy (line_list.h), so a list of a million
  // addresses costs its bytes once, and the view takes the rows at once.
  void SetLines(LineList lines);
  // Between these, added lines are not shown one by one: the view takes
  // them all at EndUpdate, which is much faster for thousands of lines.
  void BeginUpdate();
  void EndUpdate();
  std::size_t Count() const { return lines_.size(); }
  // All bytes of line `index` (below Count()).
  std::string Line(std::size_t index) const { return std::string(lines_.at(index)); }
  std::vector<std::string> Lines() const { return lines_.ToVector(); }
  const LineList& SharedLines() const { return lines_; }

  // Scrolls so that line `index` is the top line (clamped as far as the
  // list can scroll).
  void SetTopIndex(std::size_t index);
  // Makes line `index` the one selected line.
  void SetSelected(std::size_t index);
  std::optional<std::size_t> Selected() const;

  // The title of the list's one column: not shown, but read by assistive
  // technology as the column's header with each line.
  void SetColumnTitle(const std::string& title) { column_.set_title(title); }

  // The lines' font size; the font takes it when the columns join the
  // view (it draws nothing before).
  void SetFontPixelHeight(int pixels);
  // Width of the scrollable area, so long lines can be scrolled to.
  void SetScrollWidth(int pixels);

  Gtk::TreeView& View() { return view_; }
  // The failure marks of the lines (list_marks.h); Clear() takes them away.
  ListMarks& Marks() { return marks_; }
  const ListMarks& Marks() const { return marks_; }

 private:
  void Attach();
  // Puts the icon and text columns into the view, once.
  void TakeColumns();
  // Gives the lines the font of the view at fontPixels_.
  void ApplyFont();

  struct ModelUnref {
    void operator()(GtkTreeModel* model) const { g_object_unref(model); }
  };
  // The lines come before the model, which reads them until it goes.
  LineList lines_;
  std::unique_ptr<GtkTreeModel, ModelUnref> model_;
  Gtk::TreeView view_;
  Gtk::CellRendererText renderer_;
  Gtk::TreeViewColumn column_;
  // Packs its icon into the column before the text renderer is packed.
  ListMarks marks_{view_, column_};
  int updating_ = 0;
  bool columnsTaken_ = false;
  int fontPixels_ = 0;  // 0: the view's own font
};

}  // namespace pixharbor
