// The message box of errors that escape a command.
#include "platform/ui/error_report.h"

#include <glibmm/exception.h>
#include <gtkmm/messagedialog.h>

#include "text/display_text.h"

namespace pixharbor {
namespace {
std::function<void(const std::string&)>& Handler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}
}  // namespace

void SetErrorReportHandler(std::function<void(const std::string&)> handler) { Handler() = std::move(handler); }

void ShowErrorReport(Gtk::Window& parent, const std::string& message) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  Gtk::MessageDialog dialog(parent, DisplayText(message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
  dialog.set_title(parent.get_title());
  dialog.run();
}

void RunReportingErrors(Gtk::Window& parent, const std::function<void()>& command) {
  // The message is taken inside the handler and shown after it, so that
  // the report's own main loop does not run with an exception in flight.
  std::string message;
  try {
    command();
    return;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (const Glib::Exception& error) {
    message = error.what();
  } catch (...) {
    message = "Unknown error";
  }
  ShowErrorReport(parent, message);
}

}  // namespace pixharbor
