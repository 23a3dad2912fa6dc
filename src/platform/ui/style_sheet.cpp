#include "platform/ui/style_sheet.h"

#include <glib.h>
#include <glibmm/error.h>
#include <gtkmm/cssprovider.h>

namespace pixharbor {

Glib::RefPtr<Gtk::CssProvider> LoadStyleSheet(const std::string& name, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  try {
    provider->load_from_data(css);
  } catch (const Glib::Error& error) {
    // Not the window's error report: a message box at start would hold the
    // window back, and the user can do nothing about the program's own
    // sheet.
    g_printerr("pixharbor: the style sheet of %s is left out, GTK refused it: %s\n", name.c_str(),
               error.what().c_str());
    return {};
  }
  return provider;
}

bool AddScreenStyleSheet(const std::string& name, const std::string& css) {
  const auto screen = Gdk::Screen::get_default();
  if (!screen) return false;
  const auto provider = LoadStyleSheet(name, css);
  if (!provider) return false;
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

bool AddWidgetStyleSheet(const Glib::RefPtr<Gtk::StyleContext>& style, const std::string& name,
                         const std::string& css) {
  const auto provider = LoadStyleSheet(name, css);
  if (!provider) return false;
  style->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

}  // namespace pixharbor
