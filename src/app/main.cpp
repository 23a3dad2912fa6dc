// Pixharbor: finds pictures through an image search and saves them into a
// folder.  One window, no options, no settings.
#include <gdk/gdk.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>

#include "app/Unit1.h"

namespace {
constexpr const char* kApplicationId = PIXHARBOR_APP_ID;
}

int main() {
  // The window's class is the application id, so that desktops match the
  // window to its desktop entry and icon.
  Glib::set_prgname(kApplicationId);
  // The program reads no command line; GTK's own start-up still honours
  // the display it is given through the environment.
  auto app = Gtk::Application::create(kApplicationId, Gio::APPLICATION_NON_UNIQUE);
  // After create(): GTK sets the class again while it starts.
  gdk_set_program_class(kApplicationId);
  pixharbor::TForm1 Form1;
  app->run(Form1);
  return 0;
}
