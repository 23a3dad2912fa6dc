// The window as the benchmarks drive it: shown and mapped, and a download
// run over a list of addresses timed from the click to its end.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

#include "app/Unit1.h"
#include "bench_timing.h"

namespace pixharbor::bench {

// Shows the window; returns once it is mapped and has been on the screen
// for a moment, as before any user's first click: its first frame drawn
// and the work it leaves until after that frame done.
inline void ShowMapped(TForm1& form) {
  form.show();
  while (!form.get_mapped()) gtk_main_iteration_do(TRUE);
  bool settled = false;
  Glib::signal_timeout().connect_once([&settled] { settled = true; }, 300);
  while (!settled) gtk_main_iteration_do(TRUE);
}

// Lists `addresses` as a search would, names `folder` as the output folder
// and runs the download: the time from the click to the end of the run.
inline Clock::duration TimedRun(TForm1& form, const std::vector<std::string>& addresses, const std::string& folder) {
  form.UrlList = addresses;
  form.ListBox1.Clear();
  for (const auto& address : addresses) form.ListBox1.AddLine(address);
  form.Edit4.set_text(folder);
  const auto start = Clock::now();
  form.Image3Click();
  return Clock::now() - start;
}

}  // namespace pixharbor::bench
