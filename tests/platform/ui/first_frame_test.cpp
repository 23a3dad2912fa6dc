// Work put off until a window's first frame: it runs once, after a frame
// has been drawn, never for a window that is only realized, and not at all
// for a window that goes away first.
#include "platform/ui/first_frame.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>

#include "gtk_fixture.h"

namespace pixharbor::test {
namespace {

TEST(AfterFirstFrame, RunsOnceAfterTheFirstDrawnFrame) {
  EnsureGtk();
  Gtk::Window window;
  window.set_default_size(200, 100);
  int runs = 0;
  bool drawnBefore = false;
  bool drawn = false;
  window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      false);
  AfterFirstFrame(window, [&] {
    ++runs;
    drawnBefore = drawn;
  });
  // Realized but not shown: no frame is drawn.
  gtk_widget_realize(GTK_WIDGET(window.gobj()));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(runs, 0);
  window.show();
  ASSERT_TRUE(PumpUntil([&] { return runs > 0; }));
  EXPECT_TRUE(drawnBefore);
  // Later frames do not run it again.
  for (int i = 0; i < 3; ++i) {
    drawn = false;
    window.queue_draw();
    ASSERT_TRUE(PumpUntil([&] { return drawn; }));
  }
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(runs, 1);
}

TEST(AfterFirstFrame, NeverRunsForAWindowGoneBeforeItsFrame) {
  EnsureGtk();
  int runs = 0;
  {
    auto window = std::make_unique<Gtk::Window>();
    AfterFirstFrame(*window, [&] { ++runs; });
    gtk_widget_realize(GTK_WIDGET(window->gobj()));
    window->show();
    // Gone before the main loop has drawn anything.
  }
  {
    auto window = std::make_unique<Gtk::Window>();
    AfterFirstFrame(*window, [&] { ++runs; });
  }
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace pixharbor::test
