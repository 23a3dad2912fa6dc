// Pictures that act as buttons: drawing, clicks, cursor and accessible name.
#include "platform/picture_button.h"

#include <gdkmm/general.h>

#include <algorithm>
#include <memory>

#include "platform/icon_list.h"

namespace pixharbor {

PictureButton::PictureButton() {
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  set_can_focus(false);
  // A move to a screen of another density draws the other source.
  property_scale_factor().signal_changed().connect([this] { queue_draw(); });
  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_PUSH_BUTTON);
}

void PictureButton::SetPicture(const IconList& icons, int index) {
  SetPicture([&icons, index](int scale) { return icons.Get(index, scale); });
  pictureIndex_ = index;
}

void PictureButton::SetPicture(PictureSource source) {
  source_ = std::move(source);
  pictureIndex_ = -1;
  queue_draw();
}

void PictureButton::SetCursorName(std::string name) {
  cursorName_ = std::move(name);
  if (get_realized()) on_realize();
}

void PictureButton::SetAccessibleLabel(const std::string& label) {
  set_tooltip_text(label);
  if (auto accessible = get_accessible()) accessible->set_name(label);
}

void PictureButton::on_realize() {
  if (!get_realized()) Gtk::DrawingArea::on_realize();
  if (!cursorName_.empty())
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), cursorName_));
}

bool PictureButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!source_) return true;
  const int scale = get_scale_factor();
  const auto pixbuf = source_(scale);
  if (!pixbuf) return true;
  // The picture is drawn at its natural size from the top left corner; a
  // control smaller than 32 x 32 shows only part of it.  A source of higher
  // density is handed to cairo as a surface of that scale, so it lands on
  // device pixels one to one.
  const int surfaceScale = std::max(1, pixbuf->get_width() / 32);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      gdk_cairo_surface_create_from_pixbuf(pixbuf->gobj(), surfaceScale, get_window()->gobj()), &cairo_surface_destroy);
  cairo_set_source_surface(cr->cobj(), surface.get(), 0, 0);
  cairo_paint(cr->cobj());
  return true;
}

bool PictureButton::on_button_press_event(GdkEventButton* event) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) pressed_ = true;
  return true;
}

bool PictureButton::on_button_release_event(GdkEventButton* event) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (event->button != 1 || !wasPressed) return true;
  const auto allocation = get_allocation();
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < allocation.get_width() &&
                      event->y < allocation.get_height();
  if (inside && enabled_) clicked_.emit();
  return true;
}

}  // namespace pixharbor
