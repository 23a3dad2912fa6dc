// Tests of the list box: the exact bytes of every line kept, a row showing a
// bounded, displayable text (a line of 60 MB shows its first bytes and
// "…"), a list of a million lines, selection by mouse and by call, the top
// line, the rows as assistive technology reads them, and the columns that
// join the view when there is something to draw in them.
#include "platform/ui/list_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_fixture.h"
#include "text/display_text.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// The list at ListBox1's size and settings in a window of its own.
class ListBoxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.set_size_request(930, 280);
    list_.SetFontPixelHeight(11);
    list_.SetScrollWidth(928);
    window_.add(list_);
    window_.show_all();
    ASSERT_TRUE(PumpUntil([&] { return list_.View().get_realized() && list_.View().get_allocated_height() > 100; }));
  }

  void Settle() { PumpFor(std::chrono::milliseconds(50)); }

  // The text the view's model hands the renderer for row `index`.
  std::string ShownRow(std::size_t index) {
    GtkTreeModel* model = gtk_tree_view_get_model(list_.View().gobj());
    GtkTreeIter iter;
    if (model == nullptr || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<gint>(index))) {
      ADD_FAILURE() << "no row " << index;
      return {};
    }
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    std::string shown = text == nullptr ? std::string() : text;
    g_free(text);
    return shown;
  }

  // The name assistive technology reads for row `index`.
  std::string AccessibleRow(std::size_t index) {
    AtkObject* table = list_.View().get_accessible()->gobj();
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), static_cast<gint>(index), 0);
    if (cell == nullptr) return "(no cell)";
    const char* name = atk_object_get_name(cell);
    std::string text = name == nullptr ? std::string() : name;
    g_object_unref(cell);
    return text;
  }

  // The row at a height of the list's rows area (from its top edge).
  std::size_t RowAt(int y) {
    Gtk::TreePath path;
    Gtk::TreeViewColumn* column = nullptr;
    int cellX = 0;
    int cellY = 0;
    if (!list_.View().get_path_at_pos(10, y, path, column, cellX, cellY)) return SIZE_MAX;
    return static_cast<std::size_t>(path[0]);
  }
  // The rows at the top and bottom edge of the list (one pixel in).
  std::size_t TopRow() { return RowAt(1); }
  std::size_t BottomRow() {
    Gdk::Rectangle visible;
    list_.View().get_visible_rect(visible);
    return RowAt(visible.get_height() - 2);
  }

  // A click with the first button in the middle of row `index`, which
  // must be on screen.
  void ClickRow(std::size_t index) {
    Gtk::TreePath path;
    path.push_back(static_cast<int>(index));
    Gdk::Rectangle area;
    list_.View().get_cell_area(path, *list_.View().get_column(0), area);
    GdkWindow* bin = list_.View().get_bin_window()->gobj();
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(bin));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = 40;
      event->button.y = area.get_y() + area.get_height() / 2.0;
      event->button.button = 1;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      gdk_event_set_device(event, gdk_seat_get_pointer(seat));
      gtk_widget_event(GTK_WIDGET(list_.View().gobj()), event);
      gdk_event_free(event);
    }
    Settle();
  }

  Gtk::Window window_;
  ListBox list_;
};

TEST_F(ListBoxWindow, ALineOfSixtyMegabytesShowsItsFirstBytesAndKeepsThemAll) {
  std::string huge = "https://h/";
  huge.reserve(60'000'000);
  for (int i = 0; huge.size() < 60'000'000 - 4; ++i) huge += static_cast<char>('a' + i % 26);
  huge += ".jpg";
  list_.AddLine("http://h/first.jpg");
  list_.AddLine(huge);
  list_.AddLine("http://h/caf\xC3\xA9\xFF.png");
  Settle();

  ASSERT_EQ(list_.Count(), 3u);
  EXPECT_TRUE(list_.Line(1) == huge) << "the stored line lost bytes: " << list_.Line(1).size();
  EXPECT_EQ(list_.Lines(), (std::vector<std::string>{"http://h/first.jpg", huge, "http://h/caf\xC3\xA9\xFF.png"}));
  const std::string shownHuge = huge.substr(0, kShownBytes) + kEllipsis;
  const std::vector<std::string> shown = {"http://h/first.jpg", shownHuge, "http://h/caf\xC3\xA9" + kMark + ".png"};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(ShownRow(i), shown[i]) << "row " << i;
    EXPECT_EQ(AccessibleRow(i), shown[i]) << "accessible row " << i;
  }

  // Clicking the long row selects it and is answered at once.
  const auto start = std::chrono::steady_clock::now();
  ClickRow(1);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(1));
  ClickRow(2);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  list_.SetSelected(1);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(1));
  EXPECT_TRUE(list_.Line(1) == huge);

  list_.Clear();
  Settle();
  EXPECT_EQ(list_.Count(), 0u);
  EXPECT_EQ(list_.Selected(), std::nullopt);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list_.View().gobj()), nullptr), 0);
}

TEST_F(ListBoxWindow, AMillionLinesFillScrollAndSelect) {
  constexpr std::size_t kLines = 1'000'000;
  auto line = [](std::size_t i) { return "https://images.example.org/photos/" + std::to_string(i) + "/red_car.jpg"; };
  list_.BeginUpdate();
  for (std::size_t i = 0; i < kLines; ++i) list_.AddLine(line(i));
  list_.EndUpdate();
  Settle();

  ASSERT_EQ(list_.Count(), kLines);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list_.View().gobj()), nullptr),
            static_cast<gint>(kLines));
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, kLines / 2, kLines - 1}) {
    EXPECT_EQ(list_.Line(i), line(i));
    EXPECT_EQ(ShownRow(i), line(i));
  }

  // The top line follows SetTopIndex; near the end the list scrolls only
  // as far as it can, which shows the last line at the bottom.
  EXPECT_EQ(TopRow(), 0u);
  const std::size_t page = BottomRow() - TopRow();
  ASSERT_GT(page, 5u);
  for (std::size_t top :
       {kLines / 2, std::size_t{123'457}, std::size_t{1}, kLines - page - 1, kLines - 3, kLines - 1, std::size_t{0}}) {
    list_.SetTopIndex(top);
    Settle();
    if (top + page < kLines) {
      EXPECT_EQ(TopRow(), top) << "SetTopIndex(" << top << ")";
    } else {
      EXPECT_EQ(BottomRow(), kLines - 1) << "SetTopIndex(" << top << ")";
      EXPECT_LE(TopRow(), top) << "SetTopIndex(" << top << ")";
    }
  }

  // Selection by call and by mouse, far down the list.
  list_.SetSelected(kLines - 1);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(kLines - 1));
  list_.SetTopIndex(kLines / 2);
  Settle();
  ClickRow(kLines / 2 + 3);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(kLines / 2 + 3));
  EXPECT_EQ(AccessibleRow(kLines / 2 + 3), line(kLines / 2 + 3));
}

TEST_F(ListBoxWindow, LinesAddedOneByOneShowAtOnceAndSurviveAnUpdate) {
  // As the download adds saved files: one line at a time, shown and
  // scrolled to each time.
  bool scrolled = false;
  for (int i = 0; i < 30; ++i) {
    list_.AddLine("/tmp/pictures/" + std::to_string(i) + ".jpg");
    list_.SetTopIndex(list_.Count() - 1);
    Settle();
    // Until the lines fill the list there is no row at its bottom edge and
    // the list does not scroll; from then on the new line is the bottom one.
    if (BottomRow() == SIZE_MAX) {
      EXPECT_EQ(TopRow(), 0u) << "after line " << i;
    } else {
      EXPECT_EQ(BottomRow(), list_.Count() - 1) << "after line " << i;
      scrolled = true;
    }
  }
  EXPECT_TRUE(scrolled) << "thirty lines should not fit the list";
  EXPECT_GT(TopRow(), 0u);
  EXPECT_EQ(ShownRow(29), "/tmp/pictures/29.jpg");
  list_.SetSelected(4);
  list_.BeginUpdate();
  list_.AddLine("/tmp/pictures/late.jpg");
  list_.EndUpdate();
  Settle();
  ASSERT_EQ(list_.Count(), 31u);
  EXPECT_EQ(ShownRow(30), "/tmp/pictures/late.jpg");
  EXPECT_EQ(list_.Line(30), "/tmp/pictures/late.jpg");
  list_.SetSelected(30);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(30));
}

TEST_F(ListBoxWindow, LinesSetFromAListAreSharedAndStayWhenTheListChanges) {
  list_.AddLine("old");
  list_.Marks().Set(0, "old reason");
  // Lines as a hostile page gives them: control bytes, bytes that are not
  // UTF-8, and one far longer than a row shows.
  const std::string control(
      "http://h/\x01\x7F\x00"
      "a.jpg",
      17);
  const std::string invalid = "http://h/\xFF\xC3(.png";
  const std::string longLine = "http://h/" + std::string(3'000'000, 'b') + ".jpg";
  LineList lines = {control, invalid, longLine};
  list_.SetLines(lines);
  Settle();

  ASSERT_EQ(list_.Count(), 3u);
  EXPECT_EQ(list_.Line(0), control);
  EXPECT_EQ(list_.Line(1), invalid);
  EXPECT_EQ(list_.Line(2), longLine);
  EXPECT_EQ(list_.SharedLines()[2].data(), lines[2].data()) << "the list shows the caller's bytes, not a copy";
  EXPECT_EQ(list_.Marks().Count(), 0u) << "new lines come without the old marks";
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(list_.View().gobj()), nullptr), 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ShownRow(i), ShownText(lines[i])) << "row " << i;
    EXPECT_EQ(AccessibleRow(i), ShownText(lines[i])) << "row " << i;
  }

  // The caller's copy changes; the list keeps what it was given.
  lines.clear();
  lines.push_back("other");
  Settle();
  EXPECT_EQ(list_.Count(), 3u);
  EXPECT_EQ(list_.Line(1), invalid);
  list_.AddLine("added");
  EXPECT_EQ(lines, (std::vector<std::string>{"other"}));
  EXPECT_EQ(list_.Line(3), "added");
  list_.SetSelected(3);
  EXPECT_EQ(list_.Selected(), std::optional<std::size_t>(3));
}

// An empty list draws nothing of its columns: they join the view with its
// first lines, or once its window has been drawn, each time with the lines'
// font and the title assistive technology reads for the text column.
void ExpectColumns(ListBox& list, const std::string& title) {
  Gtk::TreeView& view = list.View();
  ASSERT_EQ(view.get_n_columns(), 2u) << "the icon column and the text column";
  auto* text = dynamic_cast<Gtk::CellRendererText*>(view.get_column(1)->get_cells().front());
  ASSERT_NE(text, nullptr);
  const Pango::FontDescription font = text->property_font_desc().get_value();
  EXPECT_EQ(font.get_size(), 11 * PANGO_SCALE);
  EXPECT_TRUE(font.get_size_is_absolute());
  // The icon column is hidden until a line is marked.
  AtkObject* table = view.get_accessible()->gobj();
  ASSERT_EQ(atk_table_get_n_columns(ATK_TABLE(table)), 1);
  AtkObject* header = atk_table_get_column_header(ATK_TABLE(table), 0);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::string(atk_object_get_name(header)), title);
}

TEST(ListBoxColumns, TheFirstLinesBringThem) {
  // Lines added one by one, and lines set from a list.
  for (const bool setLines : {false, true}) {
    ListBox list;
    list.SetFontPixelHeight(11);
    list.SetColumnTitle("Saved file");
    if (setLines) {
      list.SetLines(LineList{"a", "b"});
    } else {
      list.AddLine("a");
    }
    ExpectColumns(list, "Saved file");
    EXPECT_EQ(list.Line(0), "a");
  }
}

TEST(ListBoxColumns, AnEmptyListTakesThemOnceItsWindowIsDrawn) {
  Gtk::Window window;
  ListBox list;
  list.set_size_request(930, 280);
  list.SetFontPixelHeight(11);
  list.SetColumnTitle("Picture address");
  window.add(list);
  window.show_all();
  ASSERT_TRUE(PumpUntil([&] { return list.View().get_n_columns() == 2; }));
  ExpectColumns(list, "Picture address");
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace pixharbor::test
