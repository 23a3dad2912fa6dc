// The work area from GDK's monitors.
#include "platform/ui/work_area.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstring>

namespace pixharbor {
namespace {

// Room for a title bar: Adwaita's header bar is 37 pixels high, most window
// managers' title bars less.
constexpr int kTitleBarRoom = 40;

int TitleBarRoom(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // Without a window manager nothing is drawn around the window.
    const char* manager = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
    if (manager == nullptr || std::strcmp(manager, "unknown") == 0) return 0;
  }
#endif
  return kTitleBarRoom;
}

}  // namespace

WorkArea ContentWorkArea() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height - TitleBarRoom(display)};
}

}  // namespace pixharbor
