// The program's one report of errors that escape a command: a modal
// message box with the error's text.
#pragma once

#include <gtkmm/window.h>

#include <string>

namespace pixharbor {

void ShowErrorReport(Gtk::Window& parent, const std::string& message);

// Replaces the message box, for tests; an empty function restores it.
void SetErrorReportHandler(std::function<void(const std::string&)> handler);

}  // namespace pixharbor
