// The failure marks of a list as assistive technology reads them: every
// column has a header name, the icon cell of a row without a mark has no
// name and cannot take the focus, a click on an icon gives the focus to
// the row's text, and the focus that comes to an empty icon cell from a
// marked one (by the keyboard, by a mark taken away) goes to the text.
#include "platform/ui/list_marks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gtk_fixture.h"
#include "platform/ui/list_box.h"
#include "x11_session.h"

// Xlib comes after the gtkmm headers: its macros clash with theirs.
#include <gdk/gdkx.h>

namespace pixharbor::test {
namespace {

const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

const char* const kReason = "the server answered 404";

std::string NameOf(AtkObject* object) {
  const char* name = object != nullptr ? atk_object_get_name(object) : nullptr;
  return name != nullptr ? name : "";
}

bool HasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* states = atk_object_ref_state_set(object);
  const bool has = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return has;
}

// Three lines, the middle one marked, in a focused window of their own.
class ListMarksWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.set_size_request(400, 200);
    list_.SetScrollWidth(398);
    list_.SetColumnTitle("Picture address");
    for (const char* line : {"https://h/a.jpg", "https://h/b.jpg", "https://h/c.jpg"}) list_.AddLine(line);
    list_.Marks().Set(1, kReason);
    window_.add(list_);
    window_.show_all();
    ASSERT_TRUE(PumpUntil([&] { return list_.View().get_realized() && list_.View().get_allocated_height() > 100; }));
    gdk_display_sync(window_.get_display()->gobj());
    ASSERT_TRUE(FocusWindow(gdk_x11_window_get_xid(window_.get_window()->gobj())));
    ASSERT_TRUE(PumpUntil([&] { return window_.has_toplevel_focus(); }, std::chrono::seconds(10)));
    list_.View().grab_focus();
    table_ = list_.View().get_accessible()->gobj();
    // Every cell the view reports as the focused one.
    reported_ = g_signal_connect(table_, "active-descendant-changed", G_CALLBACK(&ListMarksWindow::Reported), this);
  }
  void TearDown() override { g_signal_handler_disconnect(table_, reported_); }

  static void Reported(AtkObject*, gpointer cell, gpointer self) {
    static_cast<ListMarksWindow*>(self)->focusReports_.push_back(NameOf(ATK_OBJECT(cell)));
  }

  AtkObject* Cell(int row, int column) {
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(table_), row, column);
    if (cell != nullptr) g_object_unref(cell);  // the view keeps it while it is cached
    return cell;
  }

  // The name of the cell that has the focus, as assistive technology asks.
  std::string FocusedCell() {
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < atk_table_get_n_columns(ATK_TABLE(table_)); ++column)
        if (HasState(Cell(row, column), ATK_STATE_FOCUSED)) return NameOf(Cell(row, column));
    return "(none)";
  }

  // A click with the first button into the icon cell of row `row`.
  void ClickIcon(int row) {
    Gdk::Rectangle area;
    list_.View().get_background_area(Gtk::TreePath(std::to_string(row)), *list_.View().get_column(0), area);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(list_.View().get_bin_window()->gobj()));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = area.get_x() + area.get_width() / 2.0;
      event->button.y = area.get_y() + area.get_height() / 2.0;
      event->button.button = 1;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      gtk_widget_event(GTK_WIDGET(list_.View().gobj()), event);
      gdk_event_free(event);
    }
  }

  std::optional<std::size_t> CursorRow() {
    Gtk::TreePath path;
    Gtk::TreeViewColumn* column = nullptr;
    list_.View().get_cursor(path, column);
    return path.empty() ? std::nullopt : std::optional<std::size_t>(path[0]);
  }

  Gtk::Window window_;
  ListBox list_;
  AtkObject* table_ = nullptr;
  gulong reported_ = 0;
  std::vector<std::string> focusReports_;
};

TEST_F(ListMarksWindow, EveryColumnIsNamedAndOnlyAMarkedIconCellTakesTheFocus) {
  ASSERT_EQ(atk_table_get_n_columns(ATK_TABLE(table_)), 2);
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    const char* description = atk_table_get_column_description(ATK_TABLE(table_), column);
    EXPECT_NE(std::string(description != nullptr ? description : ""), "");
    EXPECT_NE(NameOf(atk_table_get_column_header(ATK_TABLE(table_), column)), "");
  }
  EXPECT_EQ(NameOf(atk_table_get_column_header(ATK_TABLE(table_), 1)), "Picture address");

  const struct {
    int row;
    const char* mark;  // the icon cell's name; empty: not focusable
  } rows[] = {{0, ""}, {1, "failed"}, {2, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    AtkObject* icon = Cell(r.row, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(NameOf(icon), r.mark);
    EXPECT_EQ(HasState(icon, ATK_STATE_FOCUSABLE), *r.mark != '\0');
    EXPECT_EQ(atk_object_get_description(icon), std::string(*r.mark != '\0' ? kReason : ""));
    EXPECT_TRUE(HasState(Cell(r.row, 1), ATK_STATE_FOCUSABLE));
    EXPECT_NE(NameOf(Cell(r.row, 1)), "");
  }
}

TEST_F(ListMarksWindow, AClickOnAnIconIsAClickOnItsRowsText) {
  // On a row without a mark and on the marked row, from a row of either
  // kind: the row's text has the focus and the row is selected, and the
  // focus was never told to be on an icon cell on the way.
  for (int row : {0, 1, 2, 1, 0}) {
    SCOPED_TRACE(row);
    ClickIcon(row);
    ASSERT_TRUE(PumpUntil([&] { return list_.Selected() == std::optional<std::size_t>(row); }));
    EXPECT_EQ(FocusedCell(), list_.Line(static_cast<std::size_t>(row)));
  }
  EXPECT_FALSE(focusReports_.empty());
  for (const std::string& name : focusReports_) EXPECT_NE(name, "") << "the focus was told to be on an empty cell";
}

TEST_F(ListMarksWindow, FromAMarkedIconCellTheFocusGoesToTheTextOfARowWithoutAMark) {
  // Assistive technology gives the focus to the marked icon cell; the
  // keyboard then takes it to the next row, whose icon cell is empty.
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(Cell(1, 0))));
  ASSERT_TRUE(PumpUntil([&] { return FocusedCell() == "failed"; })) << FocusedCell();
  PressKeys("Down");
  ASSERT_TRUE(PumpUntil([&] { return CursorRow() == std::optional<std::size_t>(2); }));
  EXPECT_EQ(FocusedCell(), "https://h/c.jpg");

  // The mark taken away while its cell has the focus (the row fetched
  // again and saved): the focus goes to the text, the selection stays.
  ASSERT_TRUE(atk_component_grab_focus(ATK_COMPONENT(Cell(1, 0))));
  ASSERT_TRUE(PumpUntil([&] { return FocusedCell() == "failed"; })) << FocusedCell();
  list_.SetSelected(0);
  list_.Marks().Set(1, "");
  EXPECT_EQ(FocusedCell(), "https://h/b.jpg");
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace pixharbor::test
