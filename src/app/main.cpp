// Pixharbor: finds pictures through an image search and saves them into a
// folder.  One window, no options, no settings.
#include <gdk/gdk.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>

#include <optional>
#include <string>

#include "app/Unit1.h"
#include "app/run_folders.h"
#include "failures/translation.h"

namespace {
constexpr const char* kApplicationId = PIXHARBOR_APP_ID;

// The application of the window.  The window is built once, when this start
// becomes the program (start-up); every start shows it or brings it to the
// front with the focus (activate): this start's own and each later one's,
// whose startup notification GTK hands on, so that the desktop lets the
// window take the focus.
Glib::RefPtr<Gtk::Application> MakeApplication(Gio::ApplicationFlags flags, std::optional<pixharbor::TForm1>& form) {
  auto app = Gtk::Application::create(kApplicationId, flags);
  // After create(): GTK sets the class again while it starts.
  gdk_set_program_class(kApplicationId);
  Gtk::Application* application = app.get();
  app->signal_startup().connect([application, &form] {
    form.emplace();
    application->add_window(*form);
  });
  app->signal_activate().connect([&form] {
    // Not once the window has been closed and the program is ending.
    if (form->get_application()) form->present();
  });
  return app;
}
}  // namespace

int main() {
  // The program's texts in the user's language, where a catalogue for it
  // is installed beside the program.
  const std::string ownFolder = pixharbor::OwnFolder();
  pixharbor::UseTranslations(ownFolder.empty() ? PIXHARBOR_INSTALLED_LOCALE_FOLDER
                                               : (ownFolder + PIXHARBOR_LOCALE_FOLDER_FROM_PROGRAM).c_str());
  // The window's class is the application id, so that desktops match the
  // window to its desktop entry and icon.
  Glib::set_prgname(kApplicationId);
  Glib::RefPtr<Gtk::Application> app;
  std::optional<pixharbor::TForm1> Form1;
  // One program per desktop session: the first start owns the application
  // id on the session bus, and a later start hands over to it and ends.
  // Where there is no session bus, every start is a program of its own.
  app = MakeApplication(Gio::APPLICATION_FLAGS_NONE, Form1);
  try {
    app->register_application();
  } catch (const Glib::Error&) {
    // A bus on which the id cannot be taken, or whose holder of the id is no
    // Pixharbor or does not answer (it may be just ending): this start is a
    // program of its own, as without a bus.
    app = MakeApplication(Gio::APPLICATION_NON_UNIQUE, Form1);
  }
  // The program reads no command line; GTK's own start-up still honours
  // the display it is given through the environment.
  app->run();
  return 0;
}
