// Pixharbor: finds pictures through an image search and saves them into a
// folder.  One window, no options, no settings.
#include <gtkmm/application.h>

#include "app/Unit1.h"

int main() {
  // The program reads no command line; GTK's own start-up still honours
  // the display it is given through the environment.
  auto app = Gtk::Application::create("io.github.corvanti.Pixharbor", Gio::APPLICATION_NON_UNIQUE);
  pixharbor::TForm1 Form1;
  app->run(Form1);
  return 0;
}
