// The announcement object: a widget without a window of its own that draws
// nothing, whose accessible object has the role of a notification.  It is
// always "visible", so its container gives it its place with the rest of
// the window; whether it is shown, mapped, is its child visibility.
// Mapping it is what the toolkit's accessible object reports as "showing",
// and Orca speaks a notification when it is shown (and says nothing when
// it goes).
#include "platform/ui/announcement.h"

namespace pixharbor {

Announcement::Announcement() : Glib::ObjectBase("PixharborAnnouncement") {
  set_has_window(false);
  set_can_focus(false);
  set_child_visible(false);
  if (auto accessible = get_accessible()) atk_object_set_role(accessible->gobj(), ATK_ROLE_NOTIFICATION);
}

// One pixel, not none: assistive technology counts an object of no size,
// or one that ends at the window's top left corner, as off the screen.
void Announcement::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }

void Announcement::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }

void Announcement::on_parent_changed(Gtk::Widget* previous) {
  Gtk::Widget::on_parent_changed(previous);
  // A container that takes a child makes it child-visible.
  set_child_visible(!text_.empty());
}

void Announcement::Say(const std::string& text) {
  text_ = text;
  set_child_visible(false);
  auto accessible = get_accessible();
  if (accessible) accessible->set_name(text_);
  set_child_visible(true);
  // Not also the kit's "announcement" signal with the text: a reader that
  // listens for both (newer Orca releases) would say it twice.
}

void Announcement::Withdraw() {
  text_.clear();
  set_child_visible(false);
  if (auto accessible = get_accessible()) accessible->set_name("");
}

}  // namespace pixharbor
