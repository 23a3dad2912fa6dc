// A progress bar that carries its value as text inside the bar, in colours
// of the program's choosing (GTK's own draws the text beside a thin
// trough).
#pragma once

#include <gtkmm/progressbar.h>

#include <string>

namespace pixharbor {

class ProgressBar : public Gtk::ProgressBar {
 public:
  ProgressBar();

  void SetBarColour(const Gdk::RGBA& colour);
  void SetTextColour(const Gdk::RGBA& colour);

  // The text drawn in the bar.  It is the bar's own, not GTK's: a change of
  // GTK's progress text makes the whole window lay itself out again, which
  // a download run would pay for at every address.
  void SetText(std::string text);
  const std::string& Text() const { return text_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gdk::RGBA bar_, textColour_;
  std::string text_;
};

}  // namespace pixharbor
