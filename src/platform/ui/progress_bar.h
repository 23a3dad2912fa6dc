// A progress bar that carries its value as text inside the bar, in colours
// of the program's choosing (GTK's own draws the text beside a thin
// trough).  The trough is light whatever the theme, and the part of the
// text that lies on the bar changes colour where the chosen one would not
// stand out from the bar, so the text reads in dark and high-contrast
// themes too.  Assistive technology reads its position (0 to 100) as its
// value, and the text it shows as its value's text, its text and its
// description.
#pragma once

#include <gtkmm/progressbar.h>

#include <string>

#include "platform/ui/accessible_text.h"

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

  // The trough's colour in every theme.
  static Gdk::RGBA TroughColour() { return Gdk::RGBA("#ffffff"); }
  // The least contrast the text keeps against what it is drawn on (the
  // guideline for normal text).
  static constexpr double kMinimumContrast = 4.5;
  // Relative luminance and contrast ratio as the accessibility guidelines
  // define them (1:1 to 21:1).
  static double Luminance(const Gdk::RGBA& colour);
  static double Contrast(const Gdk::RGBA& a, const Gdk::RGBA& b);
  // `preferred` when it has the least contrast on `background`, else white
  // or black, whichever has more.
  static Gdk::RGBA TextColourOn(const Gdk::RGBA& background, const Gdk::RGBA& preferred);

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
