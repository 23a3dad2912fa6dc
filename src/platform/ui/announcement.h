// Tells assistive technology that something has ended, the way a GTK 3
// program does: an object of role notification that appears with the text
// as its name.  Nothing of it is ever drawn: it asks for one
// pixel in a corner where nothing else is, takes no focus, and a sighted
// user sees the window as before.
#pragma once

#include <gtkmm.h>

#include <string>

namespace pixharbor {

class Announcement : public Gtk::Widget {
 public:
  Announcement();

  // Makes `text` known: the object goes if it was shown, takes the text as
  // its name and is shown again, so that a screen reader hears the same
  // text said twice in a row as well.
  void Say(const std::string& text);
  // Takes the object away (its text no longer holds).
  void Withdraw();
  // The last text said; empty after Withdraw.
  const std::string& Text() const { return text_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_parent_changed(Gtk::Widget* previous) override;

 private:
  std::string text_;
};

}  // namespace pixharbor
