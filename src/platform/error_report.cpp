// The message box of errors that escape a command.
#include "platform/error_report.h"

#include <gtkmm/messagedialog.h>

#include "platform/display_text.h"

namespace pixharbor {
namespace {
// Hands an error's text to the installed handler, or without one shows it in a modal box until
// answered.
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
  // The false turns markup off, so that a "<" or "&" in the message shows as itself.
  Gtk::MessageDialog dialog(parent, DisplayText(message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
  dialog.set_title(parent.get_title());
  dialog.run();
}

}  // namespace pixharbor
