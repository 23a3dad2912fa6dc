// Read-only page view: shows a list of byte lines (a fetched result page),
// laying out only what is visible, so pages of many megabytes in very long
// lines show at once.  Long lines wrap at the view's width; a vertical
// scroll bar covers the whole page.  Text can be selected with the mouse
// and copied (Ctrl+C, or the clipboard's PRIMARY selection), never edited.
// Bytes that are not valid UTF-8 are shown as U+FFFD; the stored lines keep
// their bytes.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

class PageView : public Gtk::Grid {
 public:
  PageView();
  ~PageView() override;

  void Clear();
  void AppendLine(std::string line);
  // Appends many lines with one relayout.
  void AppendLines(std::vector<std::string> lines);

  std::size_t LineCount() const;
  const std::string& Line(std::size_t index) const;
  // All lines joined with "\n", as the memo's text.
  std::string Text() const;

  // Font height in pixels (the characters' height).
  void SetFontPixelHeight(int pixels);

  // The selected text, as bytes of the stored lines (lines joined by "\n").
  std::string SelectedText() const;
  // Selects everything (for tests and Ctrl+A).
  void SelectAll();
  // Scrolls so that the given line is at the top.
  void ScrollToLine(std::size_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pixharbor
