// A progress bar that carries its value as text inside the bar, in colours
// of the program's choosing (GTK's own draws the text beside a thin
// trough).  Assistive technology reads its position (0 to 100) as its
// value, and the text it shows as its value's text, its text and its
// description.
#pragma once

#include <gtkmm/progressbar.h>

#include <string>

#include "platform/accessible_text.h"

namespace pixharbor {

class ProgressBar : public ProgressAccessibleInit, public Gtk::ProgressBar, private AccessibleText {
 public:
  ProgressBar();
  ~ProgressBar() override;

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
  std::uint64_t CharacterCount() const override;
  std::string TextBetween(std::uint64_t start, std::uint64_t end) const override;
  Span LineAt(std::uint64_t offset) const override;

  Gdk::RGBA bar_, textColour_;
  std::string text_;
};

}  // namespace pixharbor
