// A progress bar that carries its value as text inside the bar, in colours
// of the program's choosing (GTK's own draws the text beside a thin
// trough).
#pragma once

#include <gtkmm/progressbar.h>

namespace pixharbor {

class ProgressBar : public Gtk::ProgressBar {
 public:
  ProgressBar();

  void SetBarColour(const Gdk::RGBA& colour);
  void SetTextColour(const Gdk::RGBA& colour);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gdk::RGBA bar_, text_;
};

}  // namespace pixharbor
