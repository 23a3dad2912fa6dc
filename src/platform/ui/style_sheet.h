// The program's own style sheets handed to GTK.  A sheet GTK refuses is
// left out and its reason written to standard error: the controls keep the
// theme's look for what the sheet would have set, and the window still
// starts.  (gtkmm throws on a refused sheet; uncaught, that ends the
// program before its window is shown.)
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <string>

namespace pixharbor {

// The sheet `css` as GTK has read it; nullptr when GTK refuses it, after a
// line on standard error that names the sheet by `name` ("the window's
// sizes") and gives GTK's reason.
Glib::RefPtr<Gtk::CssProvider> LoadStyleSheet(const std::string& name, const std::string& css);

// Applies the sheet to every widget of the default screen, above the
// theme.  False when GTK refused it (reported as LoadStyleSheet does) or
// there is no default screen.
bool AddScreenStyleSheet(const std::string& name, const std::string& css);

// Applies the sheet to one widget's style, above the theme.  False when GTK
// refused it (reported as LoadStyleSheet does).
bool AddWidgetStyleSheet(const Glib::RefPtr<Gtk::StyleContext>& style, const std::string& name, const std::string& css);

}  // namespace pixharbor
