// The program's one report of errors that escape a command: a modal
// message box with the error's text.
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace pixharbor {

void ShowErrorReport(Gtk::Window& parent, const std::string& message);

// Runs a command of the window and reports whatever error escapes it: a
// std::exception, a Glib::Exception (which in glibmm 2.4 is no
// std::exception: the errors of GIO and GLib calls), or anything else
// thrown, reported as "Unknown error".  Nothing escapes this call.
void RunReportingErrors(Gtk::Window& parent, const std::function<void()>& command);

// Replaces the message box, for tests; an empty function restores it.
void SetErrorReportHandler(std::function<void(const std::string&)> handler);

}  // namespace pixharbor
