#include "platform/ui/window_manager_hints.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace pixharbor {

void SetWindowManagerHints(const Glib::RefPtr<Gdk::Window>& window, Gdk::WMDecoration decorations,
                           Gdk::WMFunction functions) {
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(window->gobj())) {
    // The Motif hints as GDK writes them: flags, functions, decorations,
    // input mode and status, with GDK's values for the functions and the
    // decorations, which are Motif's.
    constexpr long kFunctionsGiven = 1L << 0;
    constexpr long kDecorationsGiven = 1L << 1;
    const long hints[5] = {kFunctionsGiven | kDecorationsGiven, static_cast<long>(functions),
                           static_cast<long>(decorations), 0, 0};
    GdkAtom property = gdk_atom_intern_static_string("_MOTIF_WM_HINTS");
    gdk_property_change(window->gobj(), property, property, 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(hints), 5);
    return;
  }
#endif
  window->set_decorations(decorations);
  window->set_functions(functions);
}

}  // namespace pixharbor
