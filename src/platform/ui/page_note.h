// A note on the first line of the page view, such as why a search fetched
// no page: a themed warning icon drawn beside the line, the note as the
// tooltip over that line (also by keyboard, Ctrl+F1) and as the accessible
// description of the view.  Nothing shows while there is no note.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace pixharbor {

class PageNote {
 public:
  // `area` is the widget that draws the page; `overLine(y)` tells whether
  // the point at height `y` of it shows the noted line.
  PageNote(Gtk::Widget& area, std::function<bool(int y)> overLine);
  PageNote(const PageNote&) = delete;
  PageNote& operator=(const PageNote&) = delete;

  // An empty text takes the note away.
  void Set(std::string text);
  const std::string& Text() const { return text_; }

  // Draws the icon, `size` pixels square with its top left corner at
  // (x, y), in the colours of the area's theme; nothing without a note.
  void Draw(const Cairo::RefPtr<Cairo::Context>& cr, int x, int y, int size);

 private:
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

  Gtk::Widget& area_;
  std::function<bool(int y)> overLine_;
  std::string text_;
};

}  // namespace pixharbor
