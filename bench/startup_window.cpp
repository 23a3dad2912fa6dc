// Starts a window, prints the monotonic clock (nanoseconds) when its first
// frame has been drawn, and quits.  Built twice: with the program's real
// window, and with a minimal gtkmm window for comparison.
#include <gtkmm.h>

#include <cstdio>

#include "bench_timing.h"

#ifdef STARTUP_REAL_WINDOW
#include "app/Unit1.h"
using StartupWindow = pixharbor::TForm1;
#else
class StartupWindow : public Gtk::Window {
 public:
  StartupWindow() {
    label_.set_text("minimal");
    add(label_);
    set_default_size(946, 827);
    show_all_children();
  }

 private:
  Gtk::Label label_;
};
#endif

int main() {
  auto app = Gtk::Application::create(PIXHARBOR_APP_ID ".StartupBench", Gio::APPLICATION_NON_UNIQUE);
  StartupWindow window;
  window.signal_realize().connect(
      [&] {
        GdkFrameClock* clock = gdk_window_get_frame_clock(window.get_window()->gobj());
        // gtkmm does not wrap "after-paint": the moment the frame is drawn.
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                           static bool done = false;
                           if (done) return;
                           done = true;
                           std::printf("%lld\n", pixharbor::bench::MonotonicNs());
                           std::fflush(stdout);
                           auto* w = static_cast<StartupWindow*>(data);
                           Glib::signal_idle().connect_once([w] { w->hide(); });
                         }),
                         &window);
      },
      false);
  app->run(window);
  return 0;
}
