// Tests of the redraw, event processing and pause calls of long-running
// handlers: a redraw after a list grew and scrolled leaves nothing for the
// next frame to draw again, and a pause lasts as long as asked.
#include "platform/ui/event_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "gtk_fixture.h"
#include "platform/ui/list_box.h"

namespace pixharbor::test {
namespace {

const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

using Clock = std::chrono::steady_clock;

// The saved-files list of a download run: a line added, scrolled to the
// end, then the window redrawn at once, as the run does for each picture.
TEST(Repaint, AfterAListGrewAndScrolledLeavesNothingForTheNextFrameToDraw) {
  Gtk::Window window;
  Gtk::Fixed fixed;
  ListBox list;
  list.set_size_request(930, 224);
  list.SetFontPixelHeight(11);
  list.SetScrollWidth(928);
  fixed.put(list, 8, 8);
  window.add(fixed);
  window.show_all();
  ASSERT_TRUE(PumpUntil([&] { return list.View().get_realized() && list.View().get_allocated_height() > 100; }));
  for (int i = 0; i < 5; ++i) list.AddLine("/tmp/saved/picture" + std::to_string(i) + ".png");
  PumpFor(std::chrono::milliseconds(50));

  int draws = 0;
  list.View().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  // Short of the list's height, as it starts to scroll, and well past it.
  // Only the line that brings the scroll bar in may need a second frame.
  int drawnAgain = 0;
  while (list.Count() < 40) {
    list.AddLine("/tmp/saved/picture" + std::to_string(list.Count()) + ".png");
    list.SetTopIndex(list.Count() - 1);
    draws = 0;
    Repaint(window);
    Repaint(list);
    EXPECT_EQ(draws, 1) << "line " << list.Count() << ": the redraw draws the list once";
    draws = 0;
    ProcessMessages();
    PumpFor(std::chrono::milliseconds(40));
    drawnAgain += draws;
  }
  EXPECT_LE(drawnAgain, 1) << "the frames after the redraws drew the list again";
  // What was drawn is the end of the list: its last line is shown.
  Gdk::Rectangle visible;
  list.View().get_visible_rect(visible);
  Gtk::TreePath path;
  Gtk::TreeViewColumn* column = nullptr;
  int cellX = 0;
  int cellY = 0;
  ASSERT_TRUE(list.View().get_path_at_pos(10, visible.get_height() - 2, path, column, cellX, cellY));
  EXPECT_EQ(path[0], 39);
}

}  // namespace
}  // namespace pixharbor::test
