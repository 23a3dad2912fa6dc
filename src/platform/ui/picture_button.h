// A picture that acts as a button: it shows an icon drawn at its natural
// size from the top left corner, clipped to the control, and emits
// `signal_clicked` for a click (press and release over it with the first
// mouse button) while enabled.  A disabled picture button ignores clicks.
// It takes the keyboard focus, shows it with the theme's focus ring, and
// Space or Enter presses it as a click does (on the key's release, as a
// click ends with the button's, so a key held down clicks once).
// The picture is 32 x 32 in the 96-dpi layout and scales with it
// (SetPictureSize); it is drawn from a source of the screen's density in
// device pixels, so it stays sharp at any scale.  For assistive technology
// the button offers one action, "click", while it is enabled.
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
  // Shows a picture of its own: `source` gives it `pixels` x `pixels`
  // (the picture size times the screen's scale factor), when it is drawn.
  using PictureSource = std::function<Glib::RefPtr<Gdk::Pixbuf>(int pixels)>;
  void SetPicture(PictureSource source);
  // Side of the picture in window units: 32 unless set.
  void SetPictureSize(int size);
  int PictureSize() const { return pictureSize_; }
  // Enabled state; a disabled button emits no clicks.  Switching the
  // button's looks is a separate step (SetPicture), as the window does.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  int PictureIndex() const { return pictureIndex_; }

  // A click from the keyboard or from assistive technology: the same as
  // one with the mouse, and nothing while the button is disabled.
  void Activate();

  // Cursor shown over the button, by CSS cursor name ("help", "pointer"),
  // once its window has drawn its first frame.
  void SetCursorName(std::string name);
  // Name and tooltip for screen readers and the pointer.
  void SetAccessibleLabel(const std::string& label);

  sigc::signal<void()>& signal_clicked() { return clicked_; }

  // Whether a key press is one that presses a focused picture button.
  static bool IsPressKey(const GdkEventKey& event);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;
  void on_realize() override;

 private:
  // Puts the named cursor on the button's window (realized).
  void ShowCursor();

  PictureSource source_;
  int pictureIndex_ = -1;
  int pictureSize_ = 32;
  bool enabled_ = true;
  bool pressed_ = false;
  // The key that pressed the button and has not been released yet (0: none).
  guint pressedKey_ = 0;
  std::string cursorName_;
  sigc::signal<void()> clicked_;
};

}  // namespace pixharbor
