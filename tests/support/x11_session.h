// Driving a window of another process on the test X server, as a user
// would: find it by title, click into it, ask it to close.
//
// The first call opens a connection of the test's own that stays open until
// the test ends.  An X server started without -noreset resets whenever its
// last client disconnects, and the reset drops every connection still being
// set up: without a client of its own, a test that ends one program and
// starts the next could see the next fail with "cannot open display".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace pixharbor::test {

struct ScreenPoint {
  int x = 0, y = 0;
};

// The first visible (mapped) window whose title matches the (extended)
// regular expression, waiting up to `timeout` for it to appear.  With `pid`,
// only a window of that process counts, so that a window of a program that
// has just ended, which the server may not yet have destroyed, is never
// taken for the next program's.
std::optional<unsigned long> FindWindow(const std::string& titleRegex,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60));
std::optional<unsigned long> FindWindow(const std::string& titleRegex, pid_t pid,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Every visible window whose title matches, at the time of the call.
std::vector<unsigned long> VisibleWindows(const std::string& titleRegex);

// Top left corner of a window's client area on the screen.
ScreenPoint WindowOrigin(unsigned long window);

// Gives the window the keyboard focus, as a window manager would, once it
// can take it (a window just mapped may not be viewable yet).  False when
// it has not got it within `timeout`.
bool FocusWindow(unsigned long window, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The window that has the keyboard focus (0 for none or the pointer's).
unsigned long FocusedWindow();
// Waits until `window` has the keyboard focus.  False on time-out.
bool WaitForFocus(unsigned long window, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Gives the keyboard focus to the screen's root window, away from every
// program's.
void FocusRootWindow();

// The startup notification messages (_NET_STARTUP_INFO) that programs
// broadcast on the screen from the time of construction on, such as the
// "remove:" that ends a launcher's startup sequence once its window is up.
class StartupMessages {
 public:
  StartupMessages();
  ~StartupMessages();
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;

  // Waits for a message that is exactly `message`.  False on time-out.
  bool WaitFor(const std::string& message, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  _XDisplay* display_;
  unsigned long begin_ = 0, more_ = 0;
  // Messages come in pieces of 20 bytes, from a window of the sender's.
  std::map<unsigned long, std::string> partial_;
};

// Moves the pointer there and clicks the first button (XTEST).
void ClickAt(ScreenPoint point);
// Moves the pointer there (XTEST), for instance off the window, so that no
// control is drawn as hovered and the window does not take the focus that
// follows the pointer.
void MovePointer(ScreenPoint point);

// What the screen shows of a window's client area, pixel by pixel, row by
// row; empty when the area cannot be read.
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const WindowPicture&) const = default;
};
WindowPicture TakeWindowPicture(unsigned long window);
// The pixels that differ between two pictures of one size (all of them when
// the sizes differ).
std::size_t DifferingPixels(const WindowPicture& a, const WindowPicture& b);

// Types text, or presses a key combination such as "ctrl+a" (XTEST), into
// whatever has the keyboard focus.
void TypeText(const std::string& text);
void PressKeys(const std::string& combination);

// Sends WM_DELETE_WINDOW, as a window manager does for the close button.
void SendCloseRequest(unsigned long window);

// Runs a shell command and returns what it printed.
std::string CommandOutput(const std::string& command);

}  // namespace pixharbor::test
