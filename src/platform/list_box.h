// A list of text lines with single selection, like a classic list box: the
// lines keep their exact bytes, and a line that is not valid UTF-8 is shown
// with U+FFFD in place of the bad bytes (never dropped, never blank).
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_text.h"

namespace pixharbor {

class ListBox : public Gtk::ScrolledWindow {
 public:
  ListBox();

  void Clear();
  void AddLine(std::string_view line);
  // Between these, added lines are not shown one by one: the view takes
  // them all at EndUpdate, which is much faster for thousands of lines.
  void BeginUpdate();
  void EndUpdate();
  std::size_t Count() const { return lines_.size(); }
  const std::string& Line(std::size_t index) const { return lines_.at(index); }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Scrolls so that line `index` is the top line (clamped as far as the
  // list can scroll).
  void SetTopIndex(std::size_t index);
  // Makes line `index` the one selected line.
  void SetSelected(std::size_t index);
  std::optional<std::size_t> Selected() const;

  void SetFontPixelHeight(int pixels);
  // Width of the scrollable area, so long lines can be scrolled to.
  void SetScrollWidth(int pixels);

  Gtk::TreeView& View() { return view_; }

 private:
  void NewStore();

  // A plain GTK list store, not gtkmm's: gtkmm's own store type routes every
  // step through C++ virtual calls, which dominates the time to fill or
  // show a list of many thousand lines.
  struct StoreUnref {
    void operator()(GtkListStore* store) const { g_object_unref(store); }
  };
  std::unique_ptr<GtkListStore, StoreUnref> store_;
  Gtk::TreeView view_;
  Gtk::CellRendererText renderer_;
  Gtk::TreeViewColumn column_;
  std::vector<std::string> lines_;
  int updating_ = 0;
};

}  // namespace pixharbor
