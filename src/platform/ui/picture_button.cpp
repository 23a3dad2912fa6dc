// Pictures that act as buttons: drawing, clicks, cursor and accessible name.
#include "platform/ui/picture_button.h"

#include <gdkmm/general.h>
#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <memory>

#include "platform/ui/first_frame.h"
#include "platform/ui/icon_list.h"

namespace pixharbor {
namespace {

// The button's accessible: GTK's own for a plain widget, with the action
// "click" that a screen reader or another assistive client can invoke.
struct ButtonAccessible {
  GtkWidgetAccessible parent;
};
struct ButtonAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

void ButtonAccessibleActionInit(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(ButtonAccessible, pixharbor_button_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ButtonAccessibleActionInit))

PictureButton* ButtonOf(gpointer accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  if (widget == nullptr || gtk_widget_in_destruction(widget)) return nullptr;
  return dynamic_cast<PictureButton*>(Glib::wrap(widget));
}

gboolean ClickWhenIdle(gpointer widget) {
  // The button may have gone since the action was asked for.
  if (!gtk_widget_in_destruction(GTK_WIDGET(widget))) {
    if (auto* button = dynamic_cast<PictureButton*>(Glib::wrap(GTK_WIDGET(widget)))) button->Activate();
  }
  return G_SOURCE_REMOVE;
}

gint ActionCount(AtkAction* action) {
  const PictureButton* button = ButtonOf(action);
  return button != nullptr && button->Enabled() ? 1 : 0;
}

gboolean DoAction(AtkAction* action, gint i) {
  PictureButton* button = ButtonOf(action);
  if (i != 0 || button == nullptr || !button->Enabled()) return FALSE;
  // The caller waits for the answer; the click's handler may run long (a
  // search), so it runs from the main loop, as GTK's own buttons do it.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &ClickWhenIdle, g_object_ref(button->gobj()), g_object_unref);
  return TRUE;
}

const gchar* ActionName(AtkAction* action, gint i) { return i == 0 && ActionCount(action) == 1 ? "click" : nullptr; }

const gchar* ActionDescription(AtkAction* action, gint i) {
  return i == 0 && ActionCount(action) == 1 ? "Clicks the button" : nullptr;
}

void ButtonAccessibleActionInit(AtkActionIface* iface) {
  iface->get_n_actions = &ActionCount;
  iface->do_action = &DoAction;
  iface->get_name = &ActionName;
  iface->get_localized_name = &ActionName;
  iface->get_description = &ActionDescription;
}

AtkStateSet* ButtonAccessibleStates(AtkObject* accessible) {
  AtkStateSet* states = ATK_OBJECT_CLASS(pixharbor_button_accessible_parent_class)->ref_state_set(accessible);
  const PictureButton* button = ButtonOf(accessible);
  if (button != nullptr && !button->Enabled()) {
    atk_state_set_remove_state(states, ATK_STATE_ENABLED);
    atk_state_set_remove_state(states, ATK_STATE_SENSITIVE);
  }
  return states;
}

void pixharbor_button_accessible_class_init(ButtonAccessibleClass* type) {
  ATK_OBJECT_CLASS(type)->ref_state_set = &ButtonAccessibleStates;
}

void pixharbor_button_accessible_init(ButtonAccessible* /*accessible*/) {}

}  // namespace

// A type name of its own gives the button a GType of its own, so that its
// accessible type is not that of every other drawing area.
PictureButton::PictureButton() : Glib::ObjectBase("PixharborPictureButton") {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), pixharbor_button_accessible_get_type());
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK |
             Gdk::FOCUS_CHANGE_MASK);
  // A disabled button keeps its place in the keyboard order, so the focus
  // stays where it was while a run has the button disabled.
  set_can_focus(true);
  // A move to a screen of another density draws the other source.
  property_scale_factor().signal_changed().connect([this] { queue_draw(); });
  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_PUSH_BUTTON);
}

void PictureButton::SetPicture(const IconList& icons, int index) {
  SetPicture([&icons, index](int pixels) { return icons.GetAt(index, pixels); });
  pictureIndex_ = index;
}

void PictureButton::SetPictureSize(int size) {
  pictureSize_ = std::max(1, size);
  queue_draw();
}

void PictureButton::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (auto accessible = get_accessible()) {
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_ENABLED, enabled);
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_SENSITIVE, enabled);
  }
}

void PictureButton::Activate() {
  if (enabled_) clicked_.emit();
}

void PictureButton::SetPicture(PictureSource source) {
  source_ = std::move(source);
  pictureIndex_ = -1;
  queue_draw();
}

void PictureButton::SetCursorName(std::string name) {
  cursorName_ = std::move(name);
  if (get_realized()) ShowCursor();
}

void PictureButton::ShowCursor() {
  if (!cursorName_.empty()) get_window()->set_cursor(Gdk::Cursor::create(get_display(), cursorName_));
}

void PictureButton::SetAccessibleLabel(const std::string& label) {
  set_tooltip_text(label);
  if (auto accessible = get_accessible()) accessible->set_name(label);
}

void PictureButton::on_realize() {
  Gtk::DrawingArea::on_realize();
  // The cursor is read from the cursor theme's files, which takes a while:
  // it is set once the window has been drawn, as nothing of the button is
  // seen to point at before.
  if (!cursorName_.empty()) AfterFirstFrame(*this, [this] { ShowCursor(); });
}

bool PictureButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!source_) return true;
  const int scale = get_scale_factor();
  const auto pixbuf = source_(pictureSize_ * scale);
  if (!pixbuf) return true;
  // The picture is drawn at its natural size from the top left corner; a
  // control smaller than the picture shows only part of it.  A source of
  // higher density is handed to cairo as a surface of that scale, so it
  // lands on device pixels one to one.
  const int surfaceScale = std::max(1, pixbuf->get_width() / pictureSize_);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      gdk_cairo_surface_create_from_pixbuf(pixbuf->gobj(), surfaceScale, get_window()->gobj()), &cairo_surface_destroy);
  cairo_set_source_surface(cr->cobj(), surface.get(), 0, 0);
  cairo_paint(cr->cobj());
  // The ring over the picture, where and as the theme draws it on its own
  // buttons; only while the keyboard is in use, as GTK's widgets show it.
  if (has_visible_focus()) get_style_context()->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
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
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < allocation.get_width() && event->y < allocation.get_height();
  if (inside) Activate();
  return true;
}

bool PictureButton::IsPressKey(const GdkEventKey& event) {
  // With Ctrl, Alt or Super held the key is meant for something else.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  if (modifiers != 0) return false;
  switch (event.keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_KP_Enter:
      return true;
    default:
      return false;
  }
}

bool PictureButton::on_key_press_event(GdkEventKey* event) {
  if (!IsPressKey(*event)) return Gtk::DrawingArea::on_key_press_event(event);
  // The key's repeats while it is held down press nothing more.
  if (pressedKey_ == 0) pressedKey_ = event->keyval;
  return true;
}

bool PictureButton::on_key_release_event(GdkEventKey* event) {
  if (pressedKey_ == 0 || event->keyval != pressedKey_) return Gtk::DrawingArea::on_key_release_event(event);
  pressedKey_ = 0;
  Activate();
  return true;
}

bool PictureButton::on_focus_out_event(GdkEventFocus* event) {
  // A key pressed here and released elsewhere is no press of this button.
  pressedKey_ = 0;
  return Gtk::DrawingArea::on_focus_out_event(event);
}

}  // namespace pixharbor
