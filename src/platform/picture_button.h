// A picture that acts as a button: it shows a 32 x 32 icon drawn at its
// natural size from the top left corner, clipped to the control, and
// emits `signal_clicked` for a click (press and release over it with the
// first mouse button) while enabled.  A disabled picture button ignores
// clicks.  Icons are drawn at the screen's scale factor from sources of
// that density, so they stay sharp on high-density screens.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace pixharbor {

class IconList;

class PictureButton : public Gtk::DrawingArea {
 public:
  PictureButton();

  // Shows icon `index` of `icons` (a copy of the icon, replacing the
  // previous picture).
  void SetPicture(const IconList& icons, int index);
  // Shows a picture of its own: `source` gives it for a scale factor
  // (32 x 32 at scale 1, 64 x 64 at scale 2), when it is first drawn.
  using PictureSource = std::function<Glib::RefPtr<Gdk::Pixbuf>(int scale)>;
  void SetPicture(PictureSource source);
  // Enabled state; a disabled button emits no clicks.  Switching the
  // button's looks is a separate step (SetPicture), as the window does.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  int PictureIndex() const { return pictureIndex_; }

  // Cursor shown over the button, by CSS cursor name ("help", "pointer").
  void SetCursorName(std::string name);
  // Name and tooltip for screen readers and the pointer.
  void SetAccessibleLabel(const std::string& label);

  sigc::signal<void()>& signal_clicked() { return clicked_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_realize() override;

 private:
  PictureSource source_;
  int pictureIndex_ = -1;
  bool enabled_ = true;
  bool pressed_ = false;
  std::string cursorName_;
  sigc::signal<void()> clicked_;
};

}  // namespace pixharbor
