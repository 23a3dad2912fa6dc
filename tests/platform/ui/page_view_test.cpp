// Tests of the page view: stored bytes, wrapping at the view's width (the
// cell arithmetic itself is tested in tests/text), drawing only what is on
// screen (a page that is one line of megabytes), scrolling,
// and selection with the mouse and the keyboard into the clipboards.
#include "platform/ui/page_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/display_text.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The rows of a line as a plain walk from its start lays them out: each
// character goes to the row in which its last cell lies.
std::vector<std::string> ReferenceRows(const std::string& line, int perRow) {
  std::vector<std::string> rows(1);
  std::uint64_t cells = 0;
  for (std::size_t i = 0; i < line.size();) {
    const gunichar c = g_utf8_get_char_validated(line.data() + i, line.size() - i);
    const bool valid = c < 0x110000;
    const int bytes = valid ? g_unichar_to_utf8(c, nullptr) : 1;
    cells += valid && g_unichar_iswide(c) ? 2 : 1;
    const std::size_t row = (cells - 1) / perRow;
    if (row >= rows.size()) rows.resize(row + 1);
    rows[row] += valid ? line.substr(i, bytes) : kMark;
    i += bytes;
  }
  return rows;
}

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = Gtk::Application::create(PIXHARBOR_APP_ID ".PageViewTest", Gio::APPLICATION_NON_UNIQUE);
    app_->register_application();
  }
  void TearDown() override { app_.reset(); }

 private:
  Glib::RefPtr<Gtk::Application> app_;
};

const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Runs the main loop until `done` holds, giving up after about ten seconds
// so a broken view fails the test instead of hanging it.
template <typename Done>
bool RunUntil(Done done) {
  auto context = Glib::MainContext::get_default();
  auto tick = Glib::signal_timeout().connect([] { return true; }, 10);
  for (int i = 0; i < 1000 && !done(); ++i) context->iteration(true);
  tick.disconnect();
  while (context->pending()) context->iteration(false);
  return done();
}

// The view at the memo's size in a small window of its own.
class PageViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.set_size_request(930, 160);
    view_.SetFontPixelHeight(11);
    fixed_.put(view_, 8, 8);
    window_.add(fixed_);
    window_.show_all();
    ASSERT_TRUE(RunUntil([this] { return view_.FramesDrawn() > 0; }));
  }

  // Shows a change and waits until a new frame has drawn it.
  bool Drawn() {
    const std::uint64_t before = view_.FramesDrawn();
    view_.queue_draw();
    return RunUntil([&] { return view_.FramesDrawn() > before; });
  }

  // Gives the view a new width and waits until it has it.
  bool ResizeTo(int width) {
    view_.set_size_request(width, 160);
    return RunUntil([&] { return view_.get_allocated_width() == width; });
  }

  void SendButton(GdkEventType type, double x, double y, guint state = 0) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(view_.TextArea().get_window()->gobj()));
    event->button.send_event = TRUE;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = state;
    gdk_event_set_device(event, Pointer());
    gtk_widget_event(view_.TextArea().gobj(), event);
    gdk_event_free(event);
  }

  void SendMotion(double x, double y) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(view_.TextArea().get_window()->gobj()));
    event->motion.send_event = TRUE;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = GDK_BUTTON1_MASK;
    gdk_event_set_device(event, Pointer());
    gtk_widget_event(view_.TextArea().gobj(), event);
    gdk_event_free(event);
  }

  void Drag(double x0, double y0, double x1, double y1) {
    SendButton(GDK_BUTTON_PRESS, x0, y0);
    SendMotion((x0 + x1) / 2, (y0 + y1) / 2);
    SendMotion(x1, y1);
    SendButton(GDK_BUTTON_RELEASE, x1, y1, GDK_BUTTON1_MASK);
  }

  bool SendKey(guint keyval, guint state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(view_.TextArea().get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.keyval = keyval;
    event->key.state = state;
    gdk_event_set_device(event, gdk_seat_get_keyboard(Seat()));
    const bool handled = gtk_widget_event(view_.TextArea().gobj(), event);
    gdk_event_free(event);
    return handled;
  }

  void SendScroll(GdkScrollDirection direction) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(view_.TextArea().get_window()->gobj()));
    event->scroll.send_event = TRUE;
    event->scroll.direction = direction;
    event->scroll.x = 100;
    event->scroll.y = 50;
    gdk_event_set_device(event, Pointer());
    gtk_widget_event(view_.TextArea().gobj(), event);
    gdk_event_free(event);
  }

  static GdkSeat* Seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }
  static GdkDevice* Pointer() { return gdk_seat_get_pointer(Seat()); }

  // A point in the leading half of a cell (which places a selection end
  // before the character), estimated from the row width in cells; the text
  // starts a few pixels in.
  double CellX(int column) {
    const double cell = (view_.TextArea().get_allocated_width() - 6.0) / view_.ColumnsPerRow();
    return 3 + (column + 0.3) * cell;
  }
  double RowY(int row) {
    const int rowHeight = (view_.TextArea().get_allocated_height() - 4) / view_.VisibleRowCount();
    return 2 + (row + 0.5) * rowHeight;
  }

  Gtk::Window window_;
  Gtk::Fixed fixed_;
  PageView view_;
};

TEST_F(PageViewWindow, KeepsEveryLineWithItsExactBytes) {
  const std::vector<std::string> lines = {
      "https://www.example.com/search?q=red+car",
      "",
      "bad \xFF\xFE bytes and a cut \xE4\xB8",
      std::string("nul \0 inside", 12),
      "caf" + kTwoByte + " " + kWide,
  };
  view_.AppendLine(lines[0]);
  view_.AppendLines({lines.begin() + 1, lines.end()});
  ASSERT_EQ(view_.LineCount(), lines.size());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(view_.Line(i), lines[i]) << "line " << i;
    joined += (i > 0 ? "\n" : "") + lines[i];
  }
  EXPECT_EQ(view_.Text(), joined);
  EXPECT_THROW(view_.Line(lines.size()), std::out_of_range);

  view_.SelectAll();
  EXPECT_EQ(view_.SelectedText(), joined);
  // The clipboard takes the cleaned text: a NUL, which would end the text
  // for whoever pastes it, is copied as U+FFFD like a stray byte.
  ASSERT_TRUE(Drawn());
  EXPECT_TRUE(SendKey(GDK_KEY_c, GDK_CONTROL_MASK));
  const std::string copied = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text();
  EXPECT_EQ(copied, DisplayText(joined));
  EXPECT_NE(copied.find("\nnul " + kMark + " inside\n"), std::string::npos);

  view_.Clear();
  EXPECT_EQ(view_.LineCount(), 0u);
  EXPECT_EQ(view_.Text(), "");
  EXPECT_EQ(view_.RowCount(), 0u);
  EXPECT_EQ(view_.SelectedText(), "");
  view_.SelectAll();
  EXPECT_EQ(view_.SelectedText(), "");
}

TEST_F(PageViewWindow, WrapsLinesAtTheViewWidthAndShowsStrayBytesAsReplacementMarks) {
  const int n = view_.ColumnsPerRow();
  // 930 pixels of an 11 pixel monospace font hold well over a hundred cells.
  ASSERT_GT(n, 100);
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> rows;  // as drawn
  } cases[] = {
      {"empty line", "", {""}},
      {"exactly one row", std::string(n, 'a'), {std::string(n, 'a')}},
      {"one cell more", std::string(n + 1, 'b'), {std::string(n, 'b'), "b"}},
      {"stray bytes", std::string(n, '\xFF') + "z", {Repeat(kMark, n), "z"}},
      {"two-byte characters", Repeat(kTwoByte, n + 2), {Repeat(kTwoByte, n), Repeat(kTwoByte, 2)}},
      {"wide character ending past the row goes to the next",
       std::string(n - 1, 'c') + kWide,
       {std::string(n - 1, 'c'), kWide}},
      {"wide characters filling rows", Repeat(kWide, n / 2 + 1), {Repeat(kWide, n / 2), kWide}},
      {"tab and control byte", std::string("\tx\x01", 3), {" x" + kMark}},
  };
  std::vector<std::string> lines;
  std::vector<std::string> expectedRows;
  for (const Case& c : cases) {
    lines.push_back(c.line);
    expectedRows.insert(expectedRows.end(), c.rows.begin(), c.rows.end());
  }
  view_.AppendLines(lines);
  ASSERT_TRUE(Drawn());
  ASSERT_EQ(view_.RowCount(), expectedRows.size());

  // Walk the page a screen at a time and compare what was drawn.
  std::size_t row = 0;
  for (const Case& c : cases) {
    for (const std::string& expected : c.rows) {
      if (row >= view_.TopRow() + view_.DrawnRows().size() || row < view_.TopRow()) {
        view_.ScrollToLine(&c - cases);
        ASSERT_TRUE(Drawn());
        ASSERT_LE(view_.TopRow(), row);
      }
      const auto drawn = view_.DrawnRows();
      ASSERT_LT(row - view_.TopRow(), drawn.size());
      EXPECT_EQ(drawn[row - view_.TopRow()], expected) << c.name;
      ++row;
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(view_.Line(i), lines[i]);
}

TEST_F(PageViewWindow, RecountsRowsWhenTheWidthChangesAndKeepsTheTopLine) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(std::to_string(i) + ":" + std::string(300 + 37 * i, 'w') + kWide);
  view_.AppendLines(lines);
  view_.ScrollToLine(20);
  ASSERT_TRUE(Drawn());
  const int wide = view_.ColumnsPerRow();

  ASSERT_TRUE(ResizeTo(400));
  ASSERT_TRUE(Drawn());
  const int narrow = view_.ColumnsPerRow();
  EXPECT_LT(narrow, wide / 2);
  std::uint64_t rows = 0;
  std::uint64_t line20 = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 20) line20 = rows;
    rows += PageView::RowsForColumns(PageView::DisplayColumns(lines[i]), narrow);
  }
  EXPECT_EQ(view_.RowCount(), rows);
  EXPECT_EQ(view_.TopRow(), line20);
  ASSERT_FALSE(view_.DrawnRows().empty());
  EXPECT_EQ(view_.DrawnRows()[0], "20:" + std::string(narrow - 3, 'w'));
}

TEST_F(PageViewWindow, MeasuresTheCellsAgainForEachFontHeight) {
  const int columns = view_.ColumnsPerRow();
  const int rows = view_.VisibleRowCount();
  // Style changes that leave the font as it was keep the grid.
  view_.TextArea().reset_style();
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(view_.ColumnsPerRow(), columns);
  EXPECT_EQ(view_.VisibleRowCount(), rows);
  // Twice the height: cells about twice as wide and high.
  view_.SetFontPixelHeight(22);
  ASSERT_TRUE(Drawn());
  EXPECT_LT(view_.ColumnsPerRow(), columns * 2 / 3);
  EXPECT_LT(view_.VisibleRowCount(), rows * 2 / 3);
  view_.SetFontPixelHeight(11);
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(view_.ColumnsPerRow(), columns);
  EXPECT_EQ(view_.VisibleRowCount(), rows);
}

TEST_F(PageViewWindow, ShowsAOneLinePageOfTwoMegabytesAndScrollsToItsEnd) {
  // Page-like text with stray bytes and wide characters through it, ending
  // in a tail that is easy to recognise.
  std::string line;
  line.reserve(2'000'100);
  for (int i = 0; line.size() < 2'000'000; ++i) {
    line += "<img src=\"https://pictures.example.com/" + std::to_string(i) + ".jpg\">";
    if (i % 97 == 0) line += "\xFF";
    if (i % 89 == 0) line += kWide + kTwoByte;
  }
  line += "THE-END";
  view_.AppendLines({"https://www.example.com/search?q=x", "", line});
  ASSERT_TRUE(Drawn());
  ASSERT_FALSE(view_.DrawnRows().empty());
  EXPECT_EQ(view_.DrawnRows()[0], "https://www.example.com/search?q=x");
  // Each row is found through the line's marks, without a walk from its
  // start; every one must be the row the walk gives.  Of two row widths a
  // cell apart one is odd, and the row starts of an odd width meet every
  // position relative to the marks.
  const int wide = view_.ColumnsPerRow();
  for (int width = 930; view_.ColumnsPerRow() == wide && width > 900;) ASSERT_TRUE(ResizeTo(--width));
  ASSERT_EQ(view_.ColumnsPerRow(), wide - 1);
  for (int width : {0, 930}) {
    if (width > 0) {
      ASSERT_TRUE(ResizeTo(width));
    }
    const int n = view_.ColumnsPerRow();
    const std::vector<std::string> rows = ReferenceRows(line, n);
    ASSERT_EQ(view_.RowCount(), 2 + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(view_.RowText(2 + i), rows[i]) << "row " << i << " of " << n << " cells";
    }
  }
  const int n = view_.ColumnsPerRow();
  const std::vector<std::string> rows = ReferenceRows(line, n);

  view_.ScrollToEnd();
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(view_.TopRow(), view_.RowCount() - view_.VisibleRowCount());
  const std::vector<std::string> drawn = view_.DrawnRows();
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(view_.VisibleRowCount()));
  EXPECT_EQ(drawn, std::vector<std::string>(rows.end() - drawn.size(), rows.end()));
  EXPECT_TRUE(drawn.back().ends_with("THE-END"));

  // The wheel and the keyboard move the same page.
  SendKey(GDK_KEY_Home, GDK_CONTROL_MASK);
  EXPECT_EQ(view_.TopRow(), 0u);
  SendScroll(GDK_SCROLL_DOWN);
  EXPECT_EQ(view_.TopRow(), 3u);
  ASSERT_TRUE(Drawn());
  EXPECT_EQ(view_.DrawnRows()[0], rows[1]);
  SendKey(GDK_KEY_End, 0);
  EXPECT_EQ(view_.TopRow(), view_.RowCount() - view_.VisibleRowCount());
  SendScroll(GDK_SCROLL_UP);
  EXPECT_EQ(view_.TopRow(), view_.RowCount() - view_.VisibleRowCount() - 3);
  EXPECT_EQ(view_.Line(2), line);
}

TEST_F(PageViewWindow, MouseDragSelectsTheBytesAndCtrlCCopiesThemAsUtf8) {
  const std::string first = "first line with a stray \xFF byte";
  const std::string second = "second line";
  view_.AppendLines({first, second, "third line"});
  ASSERT_TRUE(Drawn());
  ASSERT_TRUE(view_.TextArea().get_can_focus());

  // From the start of the first row to past the end of the second.
  Drag(1, RowY(0), view_.TextArea().get_allocated_width() - 2, RowY(1));
  EXPECT_TRUE(view_.TextArea().is_focus());
  EXPECT_EQ(view_.SelectedText(), first + "\n" + second);

  const std::string copied = "first line with a stray " + kMark + " byte\nsecond line";
  EXPECT_TRUE(SendKey(GDK_KEY_c, GDK_CONTROL_MASK));
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), copied);
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->wait_for_text(), copied);

  // A drag inside one line takes the characters between the two points.
  Drag(CellX(6), RowY(0), CellX(10), RowY(0));
  EXPECT_EQ(view_.SelectedText(), "line");

  // Ctrl+A selects everything, stray bytes kept.
  EXPECT_TRUE(SendKey(GDK_KEY_a, GDK_CONTROL_MASK));
  EXPECT_EQ(view_.SelectedText(), view_.Text());

  // A click without a drag leaves nothing selected; Ctrl+C then keeps
  // what the clipboard held.
  Drag(CellX(3), RowY(2), CellX(3), RowY(2));
  EXPECT_EQ(view_.SelectedText(), "");
  EXPECT_TRUE(SendKey(GDK_KEY_c, GDK_CONTROL_MASK));
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), copied);

  // Other keys are not taken, so the window's focus keys still work.
  EXPECT_FALSE(SendKey(GDK_KEY_Tab, 0));
  EXPECT_FALSE(SendKey(GDK_KEY_x, 0));
  EXPECT_EQ(view_.Text(), first + "\n" + second + "\nthird line");
}

TEST_F(PageViewWindow, PointsOnTheCellGridFindTheirCharacters) {
  // Wide characters and replacement marks come from other fonts with other
  // advances; each still takes its cells, so a point finds the character
  // the arithmetic puts there.
  struct Case {
    const char* name;
    std::string line;
    int fromColumn;
    int toColumn;
    std::string selected;
  } cases[] = {
      {"after stray bytes",
       "ÿþý"
       "abcdef",
       3, 5, "ab"},
      {"after wide characters", Repeat(kWide, 5) + "abcdefgh", 12, 16, "cdef"},
      {"wide characters themselves", Repeat(kWide, 3) + "z", 2, 6, Repeat(kWide, 2)},
      {"after an emoji and two-byte characters", kEmoji + Repeat(kTwoByte, 4) + "xyz", 5, 7, kTwoByte + "x"},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  view_.AppendLines(lines);
  ASSERT_TRUE(Drawn());
  for (int i = 0; const Case& c : cases) {
    Drag(CellX(c.fromColumn), RowY(i), CellX(c.toColumn), RowY(i));
    EXPECT_EQ(view_.SelectedText(), c.selected) << c.name;
    ++i;
  }
}

TEST_F(PageViewWindow, DoubleClickSelectsAWordAndTripleClickALine) {
  const std::string word = "picture" + std::string(20, 'x') + kTwoByte;
  const std::string line = "see " + word + " \xFF\xFE here";
  view_.AppendLines({line});
  ASSERT_TRUE(Drawn());
  struct Case {
    const char* name;
    GdkEventType type;
    int column;
    std::string selected;
  } cases[] = {
      {"word with a two-byte character", GDK_2BUTTON_PRESS, 15, word},
      {"run of stray bytes", GDK_2BUTTON_PRESS, 34, "\xFF\xFE"},
      {"whole line", GDK_3BUTTON_PRESS, 2, line},
  };
  for (const Case& c : cases) {
    SendButton(GDK_BUTTON_PRESS, CellX(c.column), RowY(0));
    SendButton(c.type, CellX(c.column), RowY(0));
    SendButton(GDK_BUTTON_RELEASE, CellX(c.column), RowY(0), GDK_BUTTON1_MASK);
    EXPECT_EQ(view_.SelectedText(), c.selected) << c.name;
  }
}

TEST(PageViewAccessible, IsTextNamedAsTheWindowNamesTheView) {
  // The window names the view before it is shown, and may rename it later;
  // the part that takes the focus carries the name.
  Gtk::Window window;
  PageView view;
  view.get_accessible()->set_name("Result page");
  window.add(view);
  window.show_all();
  ASSERT_TRUE(RunUntil([&] { return view.FramesDrawn() > 0; }));
  auto area = view.TextArea().get_accessible();
  EXPECT_EQ(area->get_role(), Atk::ROLE_TEXT);
  EXPECT_EQ(area->get_name(), "Result page");
  view.get_accessible()->set_name("Fetched page");
  EXPECT_EQ(area->get_name(), "Fetched page");
}

}  // namespace
}  // namespace pixharbor::test
