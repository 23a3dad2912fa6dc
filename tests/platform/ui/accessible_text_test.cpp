// What assistive technology reads through ATK, in the process: the page
// view's text interface (characters, shown lines, words, caret, selection,
// character boxes, change reports) on small pages and on a page of 20 MB,
// the progress bar's value and text, and the list box's column title.
// The boundary calls are what AT-SPI's GetTextAtOffset and its neighbours
// make, deprecated in ATK or not.
#define ATK_DISABLE_DEPRECATION_WARNINGS
#include "platform/ui/accessible_text.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk_fixture.h"
#include "platform/ui/list_box.h"
#include "platform/ui/page_view.h"
#include "platform/ui/progress_bar.h"
#include "text_samples.h"

namespace pixharbor::test {
namespace {

// Puts known lines into real widgets, asks their ATK objects about them, and compares the answers
// with offsets worked out by hand. For the page view, a fixture shows the widget, waits for a
// frame and keeps its AtkText. Each test then appends lines and queries or changes the page
// through that pointer, counting offsets in characters, not bytes. Tests of change reports connect
// handlers that write into the test's own locals through the signal's data pointer. The progress
// bar and list box tests build their widgets without the fixture. The variable below exists for
// its initialiser: it registers the environment before the tests run, and GoogleTest then owns the
// object.
const ::testing::Environment* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Takes ownership of a string ATK hands back and releases it with g_free, so a call wrapped in
// this leaks nothing. A null result reads as "", which means a test through it can't tell null
// from empty.
std::string Take(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The view at the memo's size in a window of its own.
class PageTextTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests may use text_ without a
  // null check.
  void SetUp() override {
    view_.set_size_request(930, 160);
    fixed_.put(view_, 8, 8);
    window_.add(fixed_);
    window_.show_all();
    // Waits until the view has drawn, so that tests asking for columns, rows or boxes ask a view
    // that is on screen.
    ASSERT_TRUE(PumpUntil([this] { return view_.FramesDrawn() > 0; }));
    AtkObject* accessible = gtk_widget_get_accessible(view_.TextArea().gobj());
    ASSERT_TRUE(ATK_IS_TEXT(accessible));
    text_ = ATK_TEXT(accessible);
  }

  // The range comes back in start and end as half-open: end is the offset just after the last
  // character returned.
  std::string At(gint offset, AtkTextBoundary boundary, gint& start, gint& end) {
    return Take(atk_text_get_text_at_offset(text_, offset, boundary, &start, &end));
  }

  Gtk::Window window_;
  Gtk::Fixed fixed_;
  PageView view_;
  // Borrowed: gtk_widget_get_accessible gives no reference of its own, so this must not be
  // unreferenced and is of use only while view_ lives.
  AtkText* text_ = nullptr;
};

TEST_F(PageTextTest, CharactersAsShownWithOneBreakBetweenLines) {
  view_.AppendLines({"abc", "", kTwoByte + kWide + "\xFF z\tq"});
  // a b c \n \n é 中 U+FFFD ' ' z ' ' q: a tab shows as a blank.
  const std::string expected = "abc\n\n" + kTwoByte + kWide + kMark + " z q";
  // 3 characters, none and 7, plus the 2 breaks between the three lines; no break follows the last
  // line.
  EXPECT_EQ(atk_text_get_character_count(text_), 12);
  EXPECT_EQ(Take(atk_text_get_text(text_, 0, -1)), expected);
  struct Case {
    gint start, end;
    std::string text;
  };
  // Ends are exclusive and count characters: 5 to 7 is two characters though they take several
  // bytes. An end past the text is cut to it (10 to 99 gives the last two characters), while an
  // empty or reversed range gives "".
  for (const Case& c : std::vector<Case>{{0, 3, "abc"},
                                         {3, 5, "\n\n"},
                                         {5, 7, kTwoByte + kWide},
                                         {6, 8, kWide + kMark},
                                         {7, 12, kMark + " z q"},
                                         {10, 99, " q"},
                                         {4, 4, ""},
                                         {9, 2, ""}}) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(Take(atk_text_get_text(text_, c.start, c.end)), c.text);
  }
  EXPECT_EQ(atk_text_get_character_at_offset(text_, 0), gunichar('a'));
  EXPECT_EQ(atk_text_get_character_at_offset(text_, 6), gunichar(0x4E2D));
  EXPECT_EQ(atk_text_get_character_at_offset(text_, 7), gunichar(0xFFFD));
  // Offset 12 is one past the last character, and the answer there is 0.
  EXPECT_EQ(atk_text_get_character_at_offset(text_, 12), gunichar(0));

  // The call returns a new reference, hence the unref once the states are checked.
  AtkStateSet* states = atk_object_ref_state_set(ATK_OBJECT(text_));
  for (AtkStateType state : {ATK_STATE_MULTI_LINE, ATK_STATE_READ_ONLY, ATK_STATE_SELECTABLE_TEXT}) {
    EXPECT_TRUE(atk_state_set_contains_state(states, state)) << atk_state_type_get_name(state);
  }
  EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_EDITABLE));
  g_object_unref(states);
  EXPECT_EQ(atk_object_get_role(ATK_OBJECT(text_)), ATK_ROLE_TEXT);
}

TEST_F(PageTextTest, LinesAreTheRowsAsShownAndParagraphsTheLinesAsStored) {
  const int perRow = view_.ColumnsPerRow();
  // The strings below are built with perRow - 1 as a length, which at 0 columns would turn into a
  // huge size.
  ASSERT_GT(perRow, 10);
  // Two and a half rows, with a two-byte character in the first; a wide
  // character that would straddle the second row's end goes to the third.
  std::string first = kTwoByte + std::string(perRow - 1, 'a') + std::string(perRow - 1, 'b') + kWide + "cc";
  view_.AppendLines({first, "next"});
  ASSERT_EQ(view_.RowCount(), 4u);
  // Each pair is a row's first offset and the offset after its last. With 100 columns the rows are
  // 0-100, 100-199, 199-203 and 203-207: the second holds only 99 characters because its one free
  // cell can't take the wide one. The break belongs to the row it ends.
  const std::uint64_t rows[][2] = {{0, static_cast<std::uint64_t>(perRow)},
                                   {static_cast<std::uint64_t>(perRow), 2ull * perRow - 1},
                                   {2ull * perRow - 1, 2ull * perRow + 3},  // wide character, cc, break
                                   {2ull * perRow + 3, 2ull * perRow + 7}};
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    // Asks at the first and the last character of the row, where an offset wrongly given to a
    // neighbouring row would show.
    for (std::uint64_t offset : {rows[row][0], rows[row][1] - 1}) {
      gint start = -1;
      gint end = -1;
      const std::string line = At(static_cast<gint>(offset), ATK_TEXT_BOUNDARY_LINE_START, start, end);
      EXPECT_EQ(start, static_cast<gint>(rows[row][0]));
      EXPECT_EQ(end, static_cast<gint>(rows[row][1]));
      EXPECT_EQ(line, Take(atk_text_get_text(text_, start, end)));
    }
  }
  gint start = -1;
  gint end = -1;
  // With 100 columns, offset 200 is the first c, since the wide character sits at 199; the row is
  // still returned from its start.
  EXPECT_EQ(At(2 * perRow, ATK_TEXT_BOUNDARY_LINE_START, start, end), kWide + "cc\n");
  EXPECT_EQ(Take(atk_text_get_text_before_offset(text_, perRow, ATK_TEXT_BOUNDARY_LINE_START, &start, &end)),
            kTwoByte + std::string(perRow - 1, 'a'));
  EXPECT_EQ(Take(atk_text_get_text_after_offset(text_, 2 * perRow, ATK_TEXT_BOUNDARY_LINE_START, &start, &end)),
            "next");
  // A paragraph spans all three rows of the first stored line and includes its break, so it ends
  // at 203 for 100 columns.
  EXPECT_EQ(Take(atk_text_get_string_at_offset(text_, 3, ATK_TEXT_GRANULARITY_PARAGRAPH, &start, &end)),
            Take(atk_text_get_text(text_, 0, 2 * perRow + 3)));
  EXPECT_EQ(end, 2 * perRow + 3);
}

TEST_F(PageTextTest, WordsAndCharacters) {
  view_.AppendLines({"red car, blue_car"});
  struct Case {
    gint offset;
    AtkTextBoundary boundary;
    std::string text;
  };
  // The offsets are r 0, c 4, comma 7, b 9. WORD_START runs from one word's start to the next
  // one's, so 5 and the blank at 8 both give 4 to 9; the underscore doesn't split blue_car.
  // WORD_END runs from the previous word's end to this one's, so 5 gives 3 to 7 with the blank in
  // front.
  for (const Case& c : std::vector<Case>{{0, ATK_TEXT_BOUNDARY_WORD_START, "red "},
                                         {5, ATK_TEXT_BOUNDARY_WORD_START, "car, "},
                                         {8, ATK_TEXT_BOUNDARY_WORD_START, "car, "},
                                         {10, ATK_TEXT_BOUNDARY_WORD_START, "blue_car"},
                                         {5, ATK_TEXT_BOUNDARY_WORD_END, " car"},
                                         {0, ATK_TEXT_BOUNDARY_WORD_END, "red"},
                                         {4, ATK_TEXT_BOUNDARY_CHAR, "c"}}) {
    SCOPED_TRACE(c.offset);
    gint start = -1;
    gint end = -1;
    EXPECT_EQ(At(c.offset, c.boundary, start, end), c.text);
    EXPECT_EQ(end - start, static_cast<gint>(g_utf8_strlen(c.text.c_str(), -1)));
  }
  gint start = -1;
  gint end = -1;
  // Word granularity gives the bare word, without the comma and blank that WORD_START adds at the
  // same place.
  EXPECT_EQ(Take(atk_text_get_string_at_offset(text_, 6, ATK_TEXT_GRANULARITY_WORD, &start, &end)), "car");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 7);
}

TEST_F(PageTextTest, CaretAndSelectionAreTheViewsOwn) {
  view_.AppendLines({"one " + kTwoByte, "two"});
  EXPECT_EQ(atk_text_get_caret_offset(text_), 0);
  EXPECT_EQ(atk_text_get_n_selections(text_), 0);
  struct Moves {
    int count = 0;
    int last = -1;
  } moves;
  const gulong handler =
      g_signal_connect(text_, "text-caret-moved", G_CALLBACK(+[](AtkText*, gint offset, gpointer data) {
                         auto* seen = static_cast<Moves*>(data);
                         ++seen->count;
                         seen->last = offset;
                       }),
                       &moves);

  // The break counts as one character: e is 2, the two-byte character 4, the break 5 and t 6, so 2
  // to 8 ends after the w. The caret goes to the end of the selection.
  ASSERT_TRUE(atk_text_set_selection(text_, 0, 2, 8));
  EXPECT_EQ(view_.SelectedText(), "e " + kTwoByte + "\ntw");
  EXPECT_EQ(atk_text_get_n_selections(text_), 1);
  gint start = -1;
  gint end = -1;
  EXPECT_EQ(Take(atk_text_get_selection(text_, 0, &start, &end)), "e " + kTwoByte + "\ntw");
  EXPECT_EQ(start, 2);
  EXPECT_EQ(end, 8);
  EXPECT_EQ(atk_text_get_caret_offset(text_), 8);
  EXPECT_EQ(moves.last, 8);

  // A selection made on the view itself must be what ATK reports, just as one made through ATK
  // showed in SelectedText above.
  view_.SelectAll();
  EXPECT_EQ(Take(atk_text_get_selection(text_, 0, &start, &end)), "one " + kTwoByte + "\ntwo");
  ASSERT_TRUE(atk_text_remove_selection(text_, 0));
  EXPECT_EQ(atk_text_get_n_selections(text_), 0);
  EXPECT_TRUE(view_.SelectedText().empty());

  ASSERT_TRUE(atk_text_set_caret_offset(text_, 6));
  EXPECT_EQ(atk_text_get_caret_offset(text_), 6);
  EXPECT_EQ(moves.last, 6);
  // A lower bound, so a step may report the caret more than once; the exact place is checked
  // through moves.last.
  EXPECT_GE(moves.count, 3);
  // The handler holds a pointer to moves, a local of this test, while the view outlives the test
  // body.
  g_signal_handler_disconnect(text_, handler);
}

TEST_F(PageTextTest, CharacterBoxesLieOnTheCellGrid) {
  view_.AppendLines({"ab" + kWide + "c"});
  ASSERT_TRUE(PumpUntil([this] { return view_.TextArea().get_realized(); }));
  gint x[4], y[4], w[4], h[4];
  // Boxes are relative to the window and in pixels. Each character must start where the one before
  // it ends, so x alone proves there are no gaps or overlaps.
  for (int i = 0; i < 4; ++i) atk_text_get_character_extents(text_, i, &x[i], &y[i], &w[i], &h[i], ATK_XY_WINDOW);
  EXPECT_GT(w[0], 0);
  EXPECT_EQ(x[1], x[0] + w[0]);
  EXPECT_EQ(x[2], x[1] + w[1]);
  EXPECT_NEAR(w[2], 2 * w[0], 1);  // the wide character takes two cells
  EXPECT_EQ(x[3], x[2] + w[2]);
  EXPECT_EQ(y[0], y[3]);
  EXPECT_GT(h[0], 0);
  // A quarter of the way into the wide character is the middle of its first cell.
  EXPECT_EQ(atk_text_get_offset_at_point(text_, x[2] + w[2] / 4, y[2] + h[2] / 2, ATK_XY_WINDOW), 2);
}

// A page of 20 MB: offsets near its end are found without reading the rest,
// and a page that large is reported changed without its text.
TEST_F(PageTextTest, ATwentyMegabytePageAnswersAtEveryOffset) {
  // 43 characters, two of them longer than a byte, so byte and character offsets drift further
  // apart with every piece.
  const std::string piece = "<a href=\"https://img.example/" + kTwoByte + "t.jpg\">" + kWide + "</a> ";
  std::vector<std::string> lines;
  std::uint64_t chars = 0;
  std::uint64_t bytes = 0;
  const std::uint64_t pieceChars = g_utf8_strlen(piece.c_str(), -1);
  // Counts one byte for each line's break, and goes on until the page holds at least 20,971,520
  // bytes.
  while (bytes < (20u << 20)) {
    std::string line;
    for (int i = 0; i < 2000; ++i) line += piece;
    bytes += line.size() + 1;
    chars += 2000 * pieceChars + 1;
    lines.push_back(std::move(line));
  }
  // The loop counted a break after each line, but the last line has none.
  chars -= 1;
  int inserts = 0;
  int visibleChanges = 0;
  // The swapped connection passes the data pointer first, so the handler can take the counter
  // alone and leave out the signal's other arguments.
  const gulong onInsert =
      g_signal_connect_swapped(text_, "text-changed::insert", G_CALLBACK(+[](int* count) { ++*count; }), &inserts);
  const gulong onVisible = g_signal_connect_swapped(text_, "visible-data-changed",
                                                    G_CALLBACK(+[](int* count) { ++*count; }), &visibleChanges);
  view_.AppendLines(lines);
  // A change this large sends no insert report, only a single notice that the visible data
  // changed.
  EXPECT_EQ(inserts, 0);
  EXPECT_EQ(visibleChanges, 1);
  g_signal_handler_disconnect(text_, onInsert);
  g_signal_handler_disconnect(text_, onVisible);

  ASSERT_EQ(static_cast<std::uint64_t>(atk_text_get_character_count(text_)), chars);
  const std::uint64_t lineChars = 2000 * pieceChars + 1;
  const std::uint64_t lastLine = (lines.size() - 1) * lineChars;
  // The start of the page, 3 characters into a piece on the middle line, 5 into the last line's
  // second-last piece, and the page's very last piece.
  for (std::uint64_t offset : {std::uint64_t{0}, lines.size() / 2 * lineChars + 7 * pieceChars + 3,
                               lastLine + 1998 * pieceChars + 5, chars - pieceChars}) {
    SCOPED_TRACE(offset);
    // Each line is 2000 equal pieces and a break, so two remainders give the place within a piece
    // without keeping the 20 MB as one string to compare with.
    const std::uint64_t inPiece = (offset % lineChars) % pieceChars;
    // The rest of the piece, from the character at the offset on.
    const std::string expected(g_utf8_offset_to_pointer(piece.c_str(), static_cast<glong>(inPiece)));
    const gint length = static_cast<gint>(pieceChars - inPiece);
    EXPECT_EQ(Take(atk_text_get_text(text_, static_cast<gint>(offset), static_cast<gint>(offset) + length)), expected);
    gint start = -1;
    gint end = -1;
    const std::string row = At(static_cast<gint>(offset), ATK_TEXT_BOUNDARY_LINE_START, start, end);
    EXPECT_LE(start, static_cast<gint>(offset));
    EXPECT_GT(end, static_cast<gint>(offset));
    // A character takes at least one cell, so a row has at most as many characters as columns,
    // plus its break.
    EXPECT_LE(end - start, view_.ColumnsPerRow() + 1);
  }
  ASSERT_TRUE(atk_text_set_caret_offset(text_, static_cast<gint>(chars - 1)));
  EXPECT_EQ(atk_text_get_caret_offset(text_), static_cast<gint>(chars - 1));
  // Moving the caret to the last character must also scroll the view until the last row is shown.
  EXPECT_GE(view_.TopRow() + view_.VisibleRowCount(), view_.RowCount());
}

TEST_F(PageTextTest, SmallChangesAreReportedWithTheirPlace) {
  struct Change {
    std::string kind;
    gint offset, length;
  };
  std::vector<Change> seen;
  const gulong onInsert = g_signal_connect(
      text_, "text-changed::insert", G_CALLBACK(+[](AtkText*, gint offset, gint length, gpointer data) {
        static_cast<std::vector<Change>*>(data)->push_back({"insert", offset, length});
      }),
      &seen);
  const gulong onDelete = g_signal_connect(
      text_, "text-changed::delete", G_CALLBACK(+[](AtkText*, gint offset, gint length, gpointer data) {
        static_cast<std::vector<Change>*>(data)->push_back({"delete", offset, length});
      }),
      &seen);
  view_.AppendLine("https://search.example/?q=car");
  view_.AppendLine("");
  view_.AppendLines({"<p>" + kTwoByte + "</p>", "x"});
  view_.Clear();
  // Disconnected before the ASSERT below, which leaves the test on failure while the handlers
  // would still point at seen.
  g_signal_handler_disconnect(text_, onInsert);
  g_signal_handler_disconnect(text_, onDelete);
  // One report for each of the four calls: the two lines appended together arrive as one insert.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, "insert");
  EXPECT_EQ(seen[0].offset, 0);
  // The first line goes into an empty page, so its 29 characters come without a break.
  EXPECT_EQ(seen[0].length, 29);
  EXPECT_EQ(seen[1].offset, 29);  // the break before the empty line
  EXPECT_EQ(seen[1].length, 1);
  EXPECT_EQ(seen[2].offset, 30);
  // The break before the paragraph, its 8 characters, the break after it and the x: 11 from offset
  // 30, which makes the 41 that Clear reports deleted.
  EXPECT_EQ(seen[2].length, 1 + 8 + 1 + 1);
  EXPECT_EQ(seen[3].kind, "delete");
  EXPECT_EQ(seen[3].offset, 0);
  EXPECT_EQ(seen[3].length, 41);
  EXPECT_EQ(atk_text_get_character_count(text_), 0);
}

TEST(ProgressBarAccessible, ValueOnTheBarsScaleAndItsText) {
  EnsureGtk();
  ProgressBar bar;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(bar.gobj()));
  ASSERT_TRUE(ATK_IS_VALUE(accessible));
  ASSERT_TRUE(ATK_IS_TEXT(accessible));
  struct Case {
    double fraction;
    std::string text;
    double value;
  };
  // The fraction runs from 0 to 1 but the value is reported from 0 to 100, so 0.42 reads as 42.
  // The text is set separately and must come back unchanged through the value, text and
  // description calls.
  for (const Case& c : std::vector<Case>{{0.0, "0 from [0-100] (0%)", 0.0},
                                         {0.42, "42 from [0-100] (42%)", 42.0},
                                         {1.0, "100 from [0-100] (100%)", 100.0}}) {
    SCOPED_TRACE(c.text);
    bar.set_fraction(c.fraction);
    bar.SetText(c.text);
    gdouble value = -1;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(accessible), &value, &text);
    // Allows for the rounding of a fraction such as 0.42 when it is scaled.
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(Take(text), c.text);
    EXPECT_EQ(Take(atk_text_get_text(ATK_TEXT(accessible), 0, -1)), c.text);
    EXPECT_EQ(atk_object_get_description(accessible), c.text);
  }
  AtkRange* range = atk_value_get_range(ATK_VALUE(accessible));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(atk_range_get_lower_limit(range), 0.0);
  EXPECT_EQ(atk_range_get_upper_limit(range), 100.0);
  // The range is a copy made for the caller, who has to free it.
  atk_range_free(range);
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PROGRESS_BAR);
}

TEST(ListBoxAccessible, TheColumnIsNamed) {
  EnsureGtk();
  ListBox list;
  list.SetColumnTitle("Picture address");
  list.AddLine("https://a.example/1.jpg");
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(list.View().gobj()));
  ASSERT_TRUE(ATK_IS_TABLE(accessible));
  EXPECT_STREQ(atk_table_get_column_description(ATK_TABLE(accessible), 0), "Picture address");
  // The header is an object of its own, borrowed from the table and so not released here; its name
  // must match the column's description.
  AtkObject* header = atk_table_get_column_header(ATK_TABLE(accessible), 0);
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(atk_object_get_name(header), "Picture address");
}

}  // namespace
}  // namespace pixharbor::test
