// A warning mark beside a control, such as why the output folder could not
// be opened: the themed symbolic warning icon of the other failure marks,
// shown only while there is a reason, which is the mark's tooltip and the
// accessible description of both the mark and the control it stands for
// (the control can take the focus; the mark cannot).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace pixharbor {

class WarningMark : public Gtk::Image {
 public:
  // `control` must outlive the mark.
  explicit WarningMark(Gtk::Widget& control);

  // Side of the icon in window units.
  void SetIconSize(int pixels);
  // An empty text takes the mark away.
  void Set(const std::string& text);
  const std::string& Text() const { return text_; }

  // Set, for a caller that answers later from the main loop: once the mark
  // is gone, the function does nothing.
  std::function<void(const std::string&)> Setter();

 private:
  Gtk::Widget& control_;
  std::string text_;
};

}  // namespace pixharbor
