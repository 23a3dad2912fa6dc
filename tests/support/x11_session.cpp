/*
 * Finds, focuses, clicks, photographs and closes windows of other processes on the X display.
 * Searching and the mouse and keyboard input run xdotool through the shell, while positions,
 * pixels, focus queries and close requests go through one Xlib connection shared by the whole
 * process. StartupMessages keeps a second connection, so its event queue is its own. The waiting
 * functions poll with short sleeps until a deadline.
 */
#include "x11_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pixharbor::test {

// Reads until the command closes its output, then pclose waits for it to end. The exit status is
// dropped, so a command that cannot run and one that prints nothing both give an empty string.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

namespace {
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

// The test's own connection, open until the test process ends (see the
// header).
Display* SessionDisplay() {
  // Opened by the first call only. If that fails, the null pointer stays and every later call
  // throws as well, without another try.
  static const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the X display");
  return display.get();
}

std::optional<unsigned long> Search(const std::string& options, std::chrono::milliseconds timeout) {
  // Called for its effect: a display that cannot be opened throws here instead of passing for a
  // window that was not found.
  SessionDisplay();
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    const std::string out = CommandOutput("xdotool search --onlyvisible " + options + " 2>/dev/null");
    // With several matches, one id per line, stoul stops at the first line's end: "123\n456\n"
    // gives 123.
    if (!out.empty()) return std::stoul(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}
}  // namespace

std::optional<unsigned long> FindWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) {
  return Search("--name '" + titleRegex + "'", timeout);
}

std::optional<unsigned long> FindWindow(const std::string& titleRegex, pid_t pid, std::chrono::milliseconds timeout) {
  // Without --all xdotool accepts a window that meets either condition; here both the process and
  // the title must match.
  return Search("--all --pid " + std::to_string(pid) + " --name '" + titleRegex + "'", timeout);
}

std::vector<unsigned long> VisibleWindows(const std::string& titleRegex) {
  SessionDisplay();
  std::vector<unsigned long> windows;
  std::istringstream out(CommandOutput("xdotool search --onlyvisible --name '" + titleRegex + "' 2>/dev/null"));
  // Looks once, without waiting; empty output ends the loop at once and gives an empty list.
  for (unsigned long window = 0; out >> window;) windows.push_back(window);
  return windows;
}

ScreenPoint WindowOrigin(unsigned long window) {
  Display* display = SessionDisplay();
  int x = 0, y = 0;
  Window child = 0;
  // Translates the window's own corner (0, 0) to root coordinates, so the result is right even
  // when a window manager has put the window inside a frame.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

bool FocusWindow(unsigned long window, std::chrono::milliseconds timeout) {
  const std::string id = std::to_string(window);
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    CommandOutput("xdotool windowfocus --sync " + id + " 2>/dev/null");
    // The focus is read back because the first command's outcome is not reported; xdotool ends the
    // id with a newline, hence the one added here.
    if (CommandOutput("xdotool getwindowfocus 2>/dev/null") == id + "\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

unsigned long FocusedWindow() {
  Display* display = SessionDisplay();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // PointerRoot is a mode, not a window, so it becomes 0, the same as None.
  return focus == PointerRoot ? 0 : focus;
}

bool WaitForFocus(unsigned long window, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The focus is checked before the clock, so even a zero timeout gets one look.
  while (FocusedWindow() != window) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void FocusRootWindow() {
  Display* display = SessionDisplay();
  XSetInputFocus(display, DefaultRootWindow(display), RevertToPointerRoot, CurrentTime);
  // Waits until the server has handled the request, so whatever runs next already meets the
  // changed focus.
  XSync(display, False);
}

StartupMessages::StartupMessages() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
  Display* display = display_;
  begin_ = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  more_ = XInternAtom(display, "_NET_STARTUP_INFO", False);
  // The messages are sent to the root window with this mask.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  // Puts the event selection in force before the constructor returns. Construct the object before
  // starting the program whose messages are awaited; earlier ones are not delivered.
  XSync(display, False);
}

StartupMessages::~StartupMessages() { XCloseDisplay(display_); }

bool StartupMessages::WaitFor(const std::string& message, std::chrono::milliseconds timeout) {
  Display* display = display_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // XPending does not block, unlike XNextEvent on an empty queue, so the deadline below is kept.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.format != 8) continue;
      const Atom type = event.xclient.message_type;
      if (type != begin_ && type != more_) continue;
      // Text is collected per sending window, so the pieces of two senders that arrive interleaved
      // do not mix.
      std::string& text = partial_[event.xclient.window];
      if (type == begin_) text.clear();
      const char* bytes = event.xclient.data.b;
      // A message comes in pieces of 20 bytes, and a zero byte marks its end. 45 characters arrive
      // as 20, 20 and 5; exactly 20 arrive as a full piece and one of length 0, which completes
      // the text.
      const std::size_t length = std::find(bytes, bytes + 20, '\0') - bytes;
      text.append(bytes, length);
      if (length < 20) {
        const bool found = text == message;
        partial_.erase(event.xclient.window);
        // Later events stay queued for the next call, but messages passed over on the way are
        // gone, so several messages must be awaited in the order they arrive.
        if (found) return true;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ClickAt(ScreenPoint point) {
  CommandOutput("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
}

void MovePointer(ScreenPoint point) {
  CommandOutput("xdotool mousemove --sync " + std::to_string(point.x) + " " + std::to_string(point.y));
}

WindowPicture TakeWindowPicture(unsigned long window) {
  Display* display = SessionDisplay();
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return {};
  // From the root window: the screen as the user sees it, and never an
  // error for a window that is not viewable (an error would end the test).
  const ScreenPoint origin = WindowOrigin(window);
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  // XGetImage answers a rectangle that reaches past the root window with an error, so a window
  // partly off the screen gives an empty picture. On a screen 1280 wide, a window 300 wide at x
  // 1000 would end at 1300 and is turned down.
  if (origin.x < 0 || origin.y < 0 || origin.x + attributes.width > screenWidth ||
      origin.y + attributes.height > screenHeight)
    return {};
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), origin.x, origin.y, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  WindowPicture picture{attributes.width, attributes.height, {}};
  picture.pixels.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
  // Row by row from the top, so pixel (x, y) lies at index y * width + x.
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) picture.pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return picture;
}

std::size_t DifferingPixels(const WindowPicture& a, const WindowPicture& b) {
  // Pictures of different size count as differing in every pixel of the larger one. Two empty
  // pictures give 0.
  if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return differing;
}

namespace {
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Inside single quotes the shell expands nothing, and only the quote itself needs care: it
  // closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

// The "--" ends the options, so text that starts with a dash is typed and not parsed.
void TypeText(const std::string& text) { CommandOutput("xdotool type --delay 2 -- " + ShellQuoted(text)); }

void PressKeys(const std::string& combination) { CommandOutput("xdotool key " + ShellQuoted(combination)); }

void SendCloseRequest(unsigned long window) {
  Display* display = SessionDisplay();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, which is why `data.l` is filled.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // That program then decides about closing; the call does not wait for it.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace pixharbor::test
