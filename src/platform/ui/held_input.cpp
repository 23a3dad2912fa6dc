// HeldInput: a GDK event handler that lets through what keeps the window
// drawn and holds the rest, driven from the HTTP client's waits.
#include "platform/ui/held_input.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "platform/ui/picture_button.h"

// After gtkmm: the X headers define names (None, Status) that gtkmm uses.
#include <gdk/gdkx.h>

namespace pixharbor {
namespace {

using Clock = std::chrono::steady_clock;

// Short enough that the frame clock, which paints at most every 16 ms,
// never waits noticeably longer than it would in the main loop.
constexpr int kMaxWaitMilliseconds = 10;
// A request that ends sooner shows no busy cursor, so a run of quick
// downloads does not make the pointer flicker.
constexpr auto kBusyCursorDelay = std::chrono::milliseconds(100);
// One wake-up hands the toolkit at most this much time before the transfer
// is looked at again, so that a stream of events cannot stall it.
constexpr auto kDispatchBudget = std::chrono::milliseconds(25);
// Bounds the collection of events still waiting in the toolkit's queue when
// a transfer ends; a display that floods us with more is not drained.
constexpr int kMaxQueuedAtEnd = 100000;

void CollectWindows(GdkWindow* window, std::vector<GdkWindow*>& windows) {
  windows.push_back(window);
  for (GList* child = gdk_window_peek_children(window); child != nullptr; child = child->next)
    CollectWindows(GDK_WINDOW(child->data), windows);
}

}  // namespace

HeldInput::HeldInput(Gtk::Window& window) : window_(window) {}

HeldInput::~HeldInput() {
  if (depth_ > 0) {
    depth_ = 0;
    Release();
  }
}

bool HeldInput::PassesThrough(GdkEventType type) {
  switch (type) {
    case GDK_EXPOSE:
    case GDK_DAMAGE:
    case GDK_CONFIGURE:
    case GDK_MAP:
    case GDK_UNMAP:
    case GDK_VISIBILITY_NOTIFY:
    case GDK_WINDOW_STATE:
    case GDK_PROPERTY_NOTIFY:
    case GDK_SETTING:
    case GDK_OWNER_CHANGE:
    // Other programs wait for the answers to their clipboard requests.
    case GDK_SELECTION_REQUEST:
    case GDK_SELECTION_CLEAR:
    case GDK_SELECTION_NOTIFY:
    case GDK_DESTROY:
      return true;
    default:
      // Input of every kind, and whatever a later toolkit adds.
      return false;
  }
}

void HeldInput::OnEvent(GdkEvent* event, gpointer self) {
  if (PassesThrough(event->type)) {
    gtk_main_do_event(event);
  } else {
    static_cast<HeldInput*>(self)->Hold(event);
  }
}

bool HeldInput::IsOneOf(const Keys& keys, const GdkEventKey& key) {
  const guint modifiers = key.state & gtk_accelerator_get_default_mod_mask();
  for (const auto& [keyval, wanted] : keys)
    if (gdk_keyval_to_lower(key.keyval) == gdk_keyval_to_lower(keyval) && modifiers == wanted) return true;
  return false;
}

bool HeldInput::AsksToLeave(const GdkEvent* event) const {
  if (event->type == GDK_DELETE) {
    const Glib::RefPtr<const Gdk::Window> top = window_.get_window();
    return top && event->any.window == top->gobj();
  }
  if (event->type == GDK_KEY_PRESS) {
    if (IsOneOf(leaveKeys_, event->key)) return true;
    return exitButton_ != nullptr && exitButton_->Enabled() && exitButton_->has_focus() &&
           PictureButton::IsPressKey(event->key);
  }
  if (event->type != GDK_BUTTON_PRESS || event->button.button != 1) return false;
  if (exitButton_ == nullptr || !exitButton_->Enabled() || !exitButton_->get_realized()) return false;
  const Glib::RefPtr<const Gdk::Window> own = exitButton_->get_window();
  return own && event->button.window == own->gobj();
}

bool HeldInput::AsksToStop(const GdkEvent* event) const {
  if (!stopsTaken_ || event->type != GDK_KEY_PRESS || !IsOneOf(stopKeys_, event->key)) return false;
  // Keys go to the window that has the focus: only a press on this one.
  const Glib::RefPtr<const Gdk::Window> top = window_.get_window();
  return top && event->key.window != nullptr && gdk_window_get_toplevel(event->key.window) == top->gobj();
}

bool HeldInput::ConcernsLeaving(const GdkEvent* event) const {
  if (event->type == GDK_DELETE || AsksToLeave(event) || AsksToStop(event)) return true;
  if (exitButton_ == nullptr) return false;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      // A press of the focused exit button ends with the key's release.
      return exitButton_->has_focus();
    case GDK_FOCUS_CHANGE:
      return false;
    default: {
      // Pointer events over the exit button: its click is press and
      // release together.
      if (!exitButton_->get_realized()) return false;
      const Glib::RefPtr<const Gdk::Window> own = exitButton_->get_window();
      return own && event->any.window == own->gobj();
    }
  }
}

void HeldInput::Hold(GdkEvent* event) {
  if (passing_ && !ConcernsLeaving(event)) {
    gtk_main_do_event(event);
    return;
  }
  if (AsksToLeave(event)) {
    abandoned_ = true;
    ++leaveRequests_;
  } else if (AsksToStop(event)) {
    abandoned_ = true;
    ++stopRequests_;
  }
  // Only the last of a series of pointer moves matters, as in the
  // toolkit's own queue.
  if (event->type == GDK_MOTION_NOTIFY && !held_.empty()) {
    GdkEvent* last = held_.back().get();
    if (last->type == GDK_MOTION_NOTIFY && last->motion.window == event->motion.window &&
        gdk_event_get_device(last) == gdk_event_get_device(event)) {
      held_.back().reset(gdk_event_copy(event));
      return;
    }
  }
  held_.emplace_back(gdk_event_copy(event));
}

void HeldInput::Started() {
  if (depth_++ > 0) return;
  startedAt_ = Clock::now();
  busyShown_ = false;
  // The events of an earlier wish to leave were handed back already; any
  // of them still waiting in the toolkit's queue is held and seen again.
  abandoned_ = false;
  gdk_event_handler_set(&HeldInput::OnEvent, this, nullptr);
}

int HeldInput::WakeDescriptor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return -1;
  return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

int HeldInput::MaxWaitMilliseconds() const { return kMaxWaitMilliseconds; }

void HeldInput::Wake() {
  if (depth_ == 0) return;
  const Clock::time_point now = Clock::now();
  if (!busyShown_ && now - startedAt_ >= kBusyCursorDelay) ShowBusyCursor();
  const Clock::time_point end = now + kDispatchBudget;
  while (gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
    if (Clock::now() >= end) break;
  }
}

void HeldInput::Finished() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  Release();
}

void HeldInput::ShowBusyCursor() {
  GdkWindow* top = window_.get_window() ? window_.get_window()->gobj() : nullptr;
  if (top == nullptr) return;
  busyShown_ = true;
  GdkDisplay* display = gdk_window_get_display(top);
  GdkCursor* busy = gdk_cursor_new_from_name(display, "wait");
  if (busy == nullptr) busy = gdk_cursor_new_for_display(display, GDK_WATCH);
  std::vector<GdkWindow*> windows;
  CollectWindows(top, windows);
  for (GdkWindow* window : windows) {
    GdkCursor* own = gdk_window_get_cursor(window);
    savedCursors_.emplace_back(Glib::wrap(window, true), Glib::wrap(own, true));
    gdk_window_set_cursor(window, busy);
  }
  if (busy != nullptr) g_object_unref(busy);
  gdk_display_flush(display);
}

void HeldInput::RestoreCursors() {
  if (savedCursors_.empty()) return;
  for (auto& [window, cursor] : savedCursors_) {
    if (!gdk_window_is_destroyed(window->gobj()))
      gdk_window_set_cursor(window->gobj(), cursor ? cursor->gobj() : nullptr);
  }
  GdkDisplay* display = savedCursors_.front().first->get_display()->gobj();
  savedCursors_.clear();
  gdk_display_flush(display);
}

void HeldInput::Release() {
  // Events the toolkit has read but not yet handled came after the held
  // ones; they go back behind them so that the order stays as it came.
  for (int i = 0; i < kMaxQueuedAtEnd; ++i) {
    GdkEvent* queued = gdk_event_get();
    if (queued == nullptr) break;
    held_.emplace_back(queued);
  }
  // The toolkit's own handler, installed as GTK installs it at start: it
  // takes no data argument.
  gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(reinterpret_cast<void (*)()>(&gtk_main_do_event)), nullptr,
                        nullptr);
  RestoreCursors();
  for (const EventCopy& event : held_) gdk_event_put(event.get());
  held_.clear();
}

}  // namespace pixharbor
