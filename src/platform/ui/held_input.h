// The window's wait context (wait_context.h): keeps a window drawn and
// answering the window manager while a request of the HTTP client, or any
// other wait handed this context, runs on the window's thread, without
// letting any input act before the program's handler would have seen it.
//
// While a transfer runs, the toolkit gets its turn between two waits on the
// network: repaints, size and state changes, clipboard requests and the
// window manager's ping are handled as they come.  Every input event
// (pointer, keys, scrolling, touch, crossing, focus, the close request,
// drag and drop) is taken aside instead, in order, and put back into the
// toolkit's queue when the transfer ends, so it is handled where the window
// would have handled it anyway: when the running handler returns to the
// main loop, or at its next processing of pending events.  The window shows
// the busy cursor meanwhile.
//
// Some of the held events are the user asking to leave: a press of the
// first mouse button on the enabled exit button, Space or Enter on it while
// it has the focus, a press of one of the window's leave keys (Ctrl+Q,
// Ctrl+W), and the window's close request.
// Either marks the transfer abandoned, so that it ends at once as a failure
// and the event, replayed with the others, reaches its handler without
// waiting for the network.
//
// While input is passed (PassInput), as during a download run, whose
// handler takes its events at short event points anyway, input is handled
// at once instead of being held; only what concerns leaving or stopping
// (the events on the exit button and while it has the focus, the leave and
// stop keys, the close request) is still held and handed back when the
// transfer ends, which it does at once once they have asked for it.
//
// Others are the user asking to stop the work under way and stay: while
// stops are taken, a press of one of the window's stop keys (Escape) on the
// window marks the transfer abandoned in the same way.
#pragma once

#include <gdk/gdk.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/waits/wait_context.h"

namespace pixharbor {

class PictureButton;

class HeldInput final : public WaitContext {
 public:
  // For waits on the toolkit's thread, which is the only one to serve it.
  explicit HeldInput(Gtk::Window& window);
  ~HeldInput() override;
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  void Started() override;
  int WakeDescriptor() const override;
  int MaxWaitMilliseconds() const override;
  void Wake() override;
  void Finished() override;
  // True from the moment the user asked to leave while input was held until
  // the next transfer starts after the held input was handed back.
  bool Abandoned() const override { return abandoned_; }
  // How often the user has asked to leave while input was held, since this
  // object was made: a caller that compares two counts learns whether that
  // happened in between, whatever transfers ran.
  std::uint64_t LeaveRequests() const { return leaveRequests_; }
  // How often the user has asked to stop while input was held, counted in
  // the same way.
  std::uint64_t StopRequests() const { return stopRequests_; }

  // The button whose press asks to leave (nullptr: none).  It must outlive
  // this object or be taken away first.
  void SetExitButton(const PictureButton* button) { exitButton_ = button; }
  // A key that asks to leave, with exactly these modifiers held (of those
  // GTK's accelerators look at); the letter's case does not matter.
  void AddLeaveKey(guint keyval, GdkModifierType modifiers) { leaveKeys_.emplace_back(keyval, modifiers); }
  // A key that asks to stop, matched as the leave keys are; it counts only
  // while stops are taken (none are at first).
  void AddStopKey(guint keyval, GdkModifierType modifiers) { stopKeys_.emplace_back(keyval, modifiers); }
  void TakeStops(bool taken) { stopsTaken_ = taken; }
  // Whether input other than leaving and stopping is handled at once
  // rather than held (none is at first).
  void PassInput(bool passing) { passing_ = passing; }

  // Whether input is being held now.
  bool Holding() const { return depth_ > 0; }
  // How many events are held now.
  std::size_t HeldCount() const { return held_.size(); }

  // Whether an event of `type` is handled at once while input is held.
  static bool PassesThrough(GdkEventType type);

 private:
  struct EventDeleter {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
  };
  using EventCopy = std::unique_ptr<GdkEvent, EventDeleter>;

  static void OnEvent(GdkEvent* event, gpointer self);
  void Hold(GdkEvent* event);
  using Keys = std::vector<std::pair<guint, GdkModifierType>>;
  static bool IsOneOf(const Keys& keys, const GdkEventKey& key);
  bool AsksToLeave(const GdkEvent* event) const;
  bool AsksToStop(const GdkEvent* event) const;
  // Whether the event is one that leaving or stopping may depend on.
  bool ConcernsLeaving(const GdkEvent* event) const;
  void ShowBusyCursor();
  void RestoreCursors();
  void Release();

  Gtk::Window& window_;
  int depth_ = 0;
  std::chrono::steady_clock::time_point startedAt_;
  bool busyShown_ = false;
  bool abandoned_ = false;
  std::uint64_t leaveRequests_ = 0;
  std::uint64_t stopRequests_ = 0;
  bool stopsTaken_ = false;
  bool passing_ = false;
  const PictureButton* exitButton_ = nullptr;
  Keys leaveKeys_;
  Keys stopKeys_;
  std::vector<EventCopy> held_;
  std::vector<std::pair<Glib::RefPtr<Gdk::Window>, Glib::RefPtr<Gdk::Cursor>>> savedCursors_;
};

}  // namespace pixharbor
