#include "x11_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

namespace pixharbor::test {

std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

std::optional<unsigned long> FindWindow(const std::string& titleRegex, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    const std::string out = CommandOutput("xdotool search --onlyvisible --name '" + titleRegex + "' 2>/dev/null");
    if (!out.empty()) return std::stoul(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

namespace {
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
std::unique_ptr<Display, DisplayCloser> OpenDisplay() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the X display");
  return display;
}
}  // namespace

ScreenPoint WindowOrigin(unsigned long window) {
  auto display = OpenDisplay();
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child);
  return {x, y};
}

bool FocusWindow(unsigned long window, std::chrono::milliseconds timeout) {
  const std::string id = std::to_string(window);
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    CommandOutput("xdotool windowfocus --sync " + id + " 2>/dev/null");
    if (CommandOutput("xdotool getwindowfocus 2>/dev/null") == id + "\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void ClickAt(ScreenPoint point) {
  CommandOutput("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
}

namespace {
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace

void TypeText(const std::string& text) { CommandOutput("xdotool type --delay 2 -- " + ShellQuoted(text)); }

void PressKeys(const std::string& combination) { CommandOutput("xdotool key " + ShellQuoted(combination)); }

void SendCloseRequest(unsigned long window) {
  auto display = OpenDisplay();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
}

}  // namespace pixharbor::test
