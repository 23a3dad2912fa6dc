// The warning mark: its icon, tooltip and descriptions.
#include "platform/ui/warning_mark.h"

#include "platform/ui/failure_mark.h"

namespace pixharbor {

WarningMark::WarningMark(Gtk::Widget& control) : control_(control) {
  set_from_icon_name(kFailureIconName, Gtk::ICON_SIZE_MENU);
  // Shown by Set alone: a window's show_all leaves it as it is.
  set_no_show_all(true);
  hide();
}

void WarningMark::SetIconSize(int pixels) { set_pixel_size(pixels); }

void WarningMark::Set(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  set_tooltip_text(text_);
  set_has_tooltip(!text_.empty());
  if (auto accessible = get_accessible()) {
    accessible->set_name(text_.empty() ? "" : "failed");
    accessible->set_description(text_);
  }
  if (auto accessible = control_.get_accessible()) accessible->set_description(text_);
  set_visible(!text_.empty());
}

std::function<void(const std::string&)> WarningMark::Setter() {
  // The slot is cut off when the mark, a sigc::trackable, goes.
  sigc::slot<void(const std::string&)> set = sigc::mem_fun(*this, &WarningMark::Set);
  return [set](const std::string& text) { set(text); };
}

}  // namespace pixharbor
