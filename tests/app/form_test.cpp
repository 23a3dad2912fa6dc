// The window as the user first sees it: layout, start state and the small
// commands, on a real TForm1 under an X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/Unit1.h"
#include "app/form_layout.h"
#include "gtk_fixture.h"
#include "platform/files/home_folder.h"
#include "platform/ui/folder_completion.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/open_document.h"
#include "platform/ui/work_area.h"
#include "process_memory.h"

// Xlib comes after the gtkmm headers: its macros clash with theirs.
#include <gdk/gdkx.h>

namespace pixharbor {
namespace {

using test::Click;
using test::EnsureGtk;
using test::PumpUntil;

// The font resolution's factor this run expects: GDK_DPI_SCALE (the test
// runs under it at 1.25 and 1.5 as well, see CMakeLists.txt) over an X
// server that sets no Xft.dpi, so 96 dpi times that scale; less on a screen
// too small for the window at that factor (the test runs on small screens
// too).
double ExpectedFactor() {
  const char* text = std::getenv("GDK_DPI_SCALE");
  const WorkArea area = ContentWorkArea();
  return FittedLayoutFactor(text != nullptr ? std::atof(text) : 1.0, area.width, area.height);
}

// A 96-dpi coordinate at the expected factor, rounded to the nearest pixel.
int AtFactor(int pixels) { return static_cast<int>(std::lround(pixels * ExpectedFactor())); }

// A control's place in the window at the expected factor: each edge of the
// table scaled and rounded on its own.
Gdk::Rectangle ExpectedPlace(const ControlPlace& place) {
  const ControlPlace table = InWindow(place);
  return Gdk::Rectangle(AtFactor(table.left), AtFactor(table.top),
                        AtFactor(table.left + table.width) - AtFactor(table.left),
                        AtFactor(table.top + table.height) - AtFactor(table.top));
}

// The window's size at each factor the tests run at.
struct WindowSize {
  double factor;
  int width, height;
};
constexpr WindowSize kWindowSizes[] = {{1.0, 946, 827}, {1.25, 1183, 1034}, {1.5, 1419, 1241}};

// Whether the layout at its least factor is larger than the screen's work
// area, so that the window's content scrolls.
bool ExpectScrolling() {
  const WorkArea area = ContentWorkArea();
  return AtFactor(kFormWidth) > area.width || AtFactor(kFormHeight) > area.height;
}

WindowSize ExpectedWindowSize() {
  for (const WindowSize& size : kWindowSizes)
    if (size.factor == ExpectedFactor()) return size;
  // A factor fitted to a small screen: the layout at it, or the work area
  // where the content scrolls.
  const WorkArea area = ContentWorkArea();
  return {ExpectedFactor(), std::min(AtFactor(kFormWidth), area.width), std::min(AtFactor(kFormHeight), area.height)};
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGtk();
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(PumpUntil([&] { return form_->get_mapped() && form_->get_allocated_width() > 1; }));
    test::PumpFor(std::chrono::milliseconds(50));
  }
  void TearDown() override { SetOpenDocumentHandler({}); }

  std::map<std::string_view, Gtk::Widget*> Controls() {
    TForm1& f = *form_;
    return {{"Edit1", &f.Edit1},
            {"Label1", &f.Label1},
            {"Edit5", &f.Edit5},
            {"Image4", &f.Image4},
            {"GroupBox1", &f.GroupBox1},
            {"RadioButton5", &f.RadioButton5},
            {"RadioButton6", &f.RadioButton6},
            {"Edit6", &f.Edit6},
            {"CheckBox1", &f.CheckBox1},
            {"RadioButton3", &f.RadioButton3},
            {"RadioButton4", &f.RadioButton4},
            {"RadioButton2", &f.RadioButton2},
            {"ComboBox1", &f.ComboBox1},
            {"RadioButton1", &f.RadioButton1},
            {"Edit2", &f.Edit2},
            {"Edit3", &f.Edit3},
            {"Image3", &f.Image3},
            {"Image2", &f.Image2},
            {"Image5", &f.Image5},
            {"Image6", &f.Image6},
            {"Image7", &f.Image7},
            {"Edit4", &f.Edit4},
            {"ProgressBar1", &f.ProgressBar1},
            {"ListBox1", &f.ListBox1},
            {"Memo1", &f.Memo1},
            {"ListBox2", &f.ListBox2},
            {"Image1", &f.Image1}};
  }

  Gdk::Rectangle WindowRect(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*form_, 0, 0, x, y);
    return Gdk::Rectangle(x, y, widget.get_allocated_width(), widget.get_allocated_height());
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(FormTest, TheLayoutFollowsTheFontResolution) {
  EXPECT_DOUBLE_EQ(gdk_screen_get_resolution(gdk_screen_get_default()), 96.0 * ExpectedFactor());
}

// Every control's place and size as the window must have them at 96 dots
// per inch, written out here and not read from the table the window is
// built from, so that a wrong number there fails.  The four controls of
// the "Files Filtering" group are given relative to its client area.
struct DesignedPlace {
  std::string_view name;
  int left, top, width, height;
  bool inFilterGroup;
};
constexpr DesignedPlace kDesignedPlaces[] = {
    {"Edit1", 8, 4, 296, 28, false},
    {"Label1", 312, 4, 7, 24, false},
    {"Edit5", 320, 4, 208, 28, false},
    {"Image4", 542, 10, 32, 32, false},
    {"GroupBox1", 8, 36, 424, 43, false},
    {"RadioButton5", 8, 0, 48, 23, true},
    {"RadioButton6", 72, 0, 38, 23, true},
    {"Edit6", 120, -5, 208, 28, true},
    {"CheckBox1", 346, 0, 66, 23, true},
    {"RadioButton3", 594, 30, 52, 23, false},
    {"RadioButton4", 594, 62, 48, 23, false},
    {"RadioButton2", 648, 30, 66, 23, false},
    {"ComboBox1", 714, 30, 122, 23, false},
    {"RadioButton1", 648, 62, 66, 23, false},
    {"Edit2", 714, 60, 56, 28, false},
    {"Edit3", 778, 60, 56, 28, false},
    {"Image3", 858, 40, 32, 32, false},
    {"Image2", 906, 40, 32, 32, false},
    {"Image5", 542, 44, 33, 30, false},
    {"Image6", 542, 81, 32, 32, false},
    // The open-folder button's warning mark: right of the button, below the
    // clear button, clear of the size options.
    {"Image7", 578, 89, 16, 16, false},
    {"Edit4", 8, 85, 520, 28, false},
    {"ProgressBar1", 8, 120, 930, 30, false},
    {"ListBox1", 8, 157, 930, 280, false},
    {"Memo1", 8, 437, 930, 160, false},
    {"ListBox2", 8, 597, 930, 224, false},
    {"Image1", 632, 333, 303, 326, false},
};
// The group's frame is 424 x 43 at 8, 36; its client area of 422 x 25 lies
// one pixel in from the frame's sides and bottom, below the caption.
constexpr int kFilterClientLeft = 8 + 1;
constexpr int kFilterClientTop = 36 + (43 - 25 - 1);

// A designed place in the window at the expected factor: each edge scaled
// and rounded on its own.
Gdk::Rectangle ExpectedPlace(const DesignedPlace& place) {
  const int left = place.left + (place.inFilterGroup ? kFilterClientLeft : 0);
  const int top = place.top + (place.inFilterGroup ? kFilterClientTop : 0);
  return Gdk::Rectangle(AtFactor(left), AtFactor(top), AtFactor(left + place.width) - AtFactor(left),
                        AtFactor(top + place.height) - AtFactor(top));
}

TEST_F(FormTest, EveryControlHasItsPlaceAndSize) {
  auto controls = Controls();
  ASSERT_EQ(controls.size(), std::size(kDesignedPlaces));
  for (const DesignedPlace& place : kDesignedPlaces) {
    const Gdk::Rectangle expected = ExpectedPlace(place);
    Gtk::Widget& widget = *controls.at(place.name);
    if (!widget.get_visible()) {
      // Hidden, so never allocated: the picture holder always, the
      // open-folder button's mark until a folder could not be opened.  Its
      // place is where the window put it and the size it asked for.
      auto* fixed = dynamic_cast<Gtk::Fixed*>(widget.get_parent());
      ASSERT_NE(fixed, nullptr) << place.name;
      int x = 0, y = 0, width = 0, height = 0;
      gtk_container_child_get(GTK_CONTAINER(fixed->gobj()), widget.gobj(), "x", &x, "y", &y, nullptr);
      widget.get_size_request(width, height);
      EXPECT_EQ(x, expected.get_x()) << place.name;
      EXPECT_EQ(y, expected.get_y()) << place.name;
      EXPECT_EQ(width, expected.get_width()) << place.name;
      EXPECT_EQ(height, expected.get_height()) << place.name;
      continue;
    }
    const Gdk::Rectangle actual = WindowRect(widget);
    EXPECT_EQ(actual.get_x(), expected.get_x()) << place.name;
    EXPECT_EQ(actual.get_y(), expected.get_y()) << place.name;
    EXPECT_EQ(actual.get_width(), expected.get_width()) << place.name;
    EXPECT_EQ(actual.get_height(), expected.get_height()) << place.name;
  }
  // The pictures scale with their buttons.
  for (PictureButton* button : {&form_->Image2, &form_->Image3, &form_->Image4, &form_->Image5, &form_->Image6})
    EXPECT_EQ(button->PictureSize(), AtFactor(32)) << button->get_name();
}

TEST_F(FormTest, FontHeightsScaleWithTheLayout) {
  struct Case {
    Gtk::Widget* widget;
    int pixels;  // at 96 dpi
  };
  // GTK keeps a font's size in points, drawn at the screen's resolution.
  const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
  // On a screen that shrinks the layout the dash is a pixel smaller, to fit.
  const int dash = ExpectedFactor() < 1.0 ? 19 : 20;
  for (const Case& c : {Case{&form_->Label1, dash}, Case{&form_->Memo1, 11}}) {
    const Pango::FontDescription font = c.widget->get_style_context()->get_font();
    ASSERT_FALSE(font.get_size_is_absolute()) << c.widget->get_name();
    const double pixels = font.get_size() / double(Pango::SCALE) * resolution / 72.0;
    EXPECT_NEAR(pixels, AtFactor(c.pixels), 0.05) << c.widget->get_name();
  }
}

TEST_F(FormTest, NoCaptionPlaceholderOrTextOfTheStartIsClipped) {
  // Every control's natural size fits the place it is given.
  auto controls = Controls();
  for (const auto& place : kFormLayout) {
    Gtk::Widget& widget = *controls.at(place.name);
    if (!widget.get_visible() || dynamic_cast<Gtk::Entry*>(&widget) != nullptr) continue;
    // The size request that places the control would hide its own size.
    int requestWidth = 0, requestHeight = 0;
    widget.get_size_request(requestWidth, requestHeight);
    widget.set_size_request(-1, -1);
    int minimum = 0, natural = 0;
    const Gdk::Rectangle given = ExpectedPlace(place);
    widget.get_preferred_width(minimum, natural);
    EXPECT_LE(natural, given.get_width()) << place.name;
    widget.get_preferred_height_for_width(given.get_width(), minimum, natural);
    EXPECT_LE(natural, given.get_height()) << place.name;
    widget.set_size_request(requestWidth, requestHeight);
  }
  // An edit's text, or its placeholder while it is empty, fits its text area.
  for (Gtk::Entry* edit : {&form_->Edit1, &form_->Edit5, &form_->Edit6, &form_->Edit2, &form_->Edit3, &form_->Edit4}) {
    const Glib::ustring shown = edit->get_text().empty() ? edit->get_placeholder_text() : edit->get_text();
    int width = 0, height = 0;
    edit->create_pango_layout(shown)->get_pixel_size(width, height);
    GdkRectangle area{};
    gtk_entry_get_text_area(edit->gobj(), &area);
    EXPECT_LE(width, area.width) << edit->get_name() << " \"" << shown << "\"";
    EXPECT_LE(height, area.height) << edit->get_name() << " \"" << shown << "\"";
  }
  // The progress bar's text, at its widest.
  int width = 0, height = 0;
  form_->ProgressBar1.create_pango_layout(ProgressText(100))->get_pixel_size(width, height);
  EXPECT_LE(width, form_->ProgressBar1.get_allocated_width());
  EXPECT_LE(height, form_->ProgressBar1.get_allocated_height());
}

TEST_F(FormTest, VisibleControlsDoNotOverlap) {
  auto controls = Controls();
  std::vector<std::pair<std::string_view, Gdk::Rectangle>> visible;
  for (const auto& place : kFormLayout)
    if (controls.at(place.name)->get_visible() && place.name != "GroupBox1")
      visible.emplace_back(place.name, WindowRect(*controls.at(place.name)));
  EXPECT_FALSE(form_->Image1.get_visible());
  for (std::size_t i = 0; i < visible.size(); ++i)
    for (std::size_t j = i + 1; j < visible.size(); ++j) {
      Gdk::Rectangle a = visible[i].second;
      EXPECT_FALSE(a.intersects(visible[j].second)) << visible[i].first << " overlaps " << visible[j].first;
    }
  // The group's own controls lie inside its frame.
  const Gdk::Rectangle group = WindowRect(form_->GroupBox1);
  for (const auto& place : kFormLayout)
    if (place.inGroupBox1) {
      Gdk::Rectangle inner = WindowRect(*controls.at(place.name));
      Gdk::Rectangle both = inner;
      both.join(group);
      EXPECT_TRUE(both == group) << place.name << " sticks out of GroupBox1";
    }
}

TEST_F(FormTest, TheWindowHasAFixedSize) {
  const WindowSize size = ExpectedWindowSize();
  EXPECT_EQ(form_->get_allocated_width(), size.width);
  EXPECT_EQ(form_->get_allocated_height(), size.height);
  EXPECT_EQ(form_->get_window()->get_width(), size.width);
  EXPECT_EQ(form_->get_window()->get_height(), size.height);
  EXPECT_FALSE(form_->get_resizable());
  // A request for another size changes nothing.
  form_->resize(500, 400);
  test::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(form_->get_window()->get_width(), size.width);
  EXPECT_EQ(form_->get_window()->get_height(), size.height);
}

TEST_F(FormTest, TheWindowHasTheProgramsIconOnceShown) {
  ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(form_->get_icon()); }));
  const Glib::RefPtr<Gdk::Pixbuf> icon = form_->get_icon();
  const Glib::RefPtr<Gdk::Pixbuf> expected = IconList::ApplicationIcon();
  ASSERT_EQ(icon->get_width(), expected->get_width());
  ASSERT_EQ(icon->get_height(), expected->get_height());
  ASSERT_EQ(icon->get_rowstride(), expected->get_rowstride());
  ASSERT_EQ(icon->get_byte_length(), expected->get_byte_length());
  EXPECT_EQ(std::memcmp(icon->get_pixels(), expected->get_pixels(), icon->get_byte_length()), 0);
}

// What a process has mapped when its window's first frame has been drawn.
struct MappedAtFirstFrame {
  bool painted = false;
  bool httpLibrary = false;
  bool nameLibrary = false;
};

TEST(FormStart, TheWindowIsDrawnWithoutTheHttpLibraryWhichLoadsOnceTheWindowIsUp) {
  // In a process of its own, started afresh: no request has been made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EnsureGtk();
        TForm1 form;
        MappedAtFirstFrame atFrame;
        form.signal_realize().connect([&] {
          GdkFrameClock* clock = gdk_window_get_frame_clock(form.get_window()->gobj());
          g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                             auto* mapped = static_cast<MappedAtFirstFrame*>(data);
                             if (mapped->painted) return;
                             mapped->painted = true;
                             mapped->httpLibrary = test::LibraryMapped("libcurl.so");
                             mapped->nameLibrary = test::LibraryMapped("libidn2.so");
                           }),
                           &atFrame);
        });
        form.show();
        // At the first frame neither the HTTP library nor the one that
        // spells international host names is there.  Once it is drawn the
        // icon is set, and the HTTP library is loaded before any search.
        const bool up =
            PumpUntil([&] { return static_cast<bool>(form.get_icon()) && test::LibraryMapped("libcurl.so"); });
        _exit(up && atFrame.painted && !atFrame.httpLibrary && !atFrame.nameLibrary ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FormStart, TheOutputFolderIsListedOnceTheWindowIsDrawn) {
  EnsureGtk();
  TForm1 form;
  // The same folder listed for another entry: a listing started with the
  // window would have had its time, but the window is not drawn yet.
  Gtk::Entry entry;
  FolderCompletion reference(entry);
  reference.SetText(form.Edit4.get_text());
  ASSERT_FALSE(reference.Listed()) << "the start folder is a folder to list: " << form.Edit4.get_text();
  ASSERT_TRUE(PumpUntil([&] { return reference.Listed(); }));
  EXPECT_FALSE(form.Edit4Completion().Listed());
  form.show();
  EXPECT_TRUE(PumpUntil([&] { return form.Edit4Completion().Listed(); }));
  EXPECT_EQ(form.Edit4Completion().Candidates(), reference.Candidates());
}

TEST_F(FormTest, TheWindowFitsTheWorkAreaAndScrollsOnlyBelowTheLeastFactor) {
  const WorkArea area = ContentWorkArea();
  ASSERT_GT(area.width, 0);
  std::printf("work area %dx%d: layout factor %.3f, window %dx%d%s\n", area.width, area.height, ExpectedFactor(),
              form_->get_allocated_width(), form_->get_allocated_height(), ExpectScrolling() ? ", scrolled" : "");
  EXPECT_LE(form_->get_allocated_width(), area.width);
  EXPECT_LE(form_->get_allocated_height(), area.height);
  EXPECT_GE(ExpectedFactor(), kMinLayoutFactor) << "the least factor keeps the text legible";
  // The controls keep the whole layout at that factor; only a screen too
  // small for it at the least factor scrolls them.
  EXPECT_EQ(form_->Fixed1.get_allocated_width(), AtFactor(kFormWidth));
  EXPECT_EQ(form_->Fixed1.get_allocated_height(), AtFactor(kFormHeight));
  auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(form_->get_child());
  EXPECT_EQ(scrolled != nullptr, ExpectScrolling());
  if (scrolled != nullptr) {
    // The scroll bars are in sight, not overlay bars that show only while
    // the pointer moves.
    EXPECT_FALSE(scrolled->get_overlay_scrolling());
    ASSERT_TRUE(test::PumpUntil([&] { return scrolled->get_vscrollbar()->get_mapped(); }))
        << "no vertical scroll bar in sight";
    EXPECT_GT(scrolled->get_vscrollbar()->get_allocated_width(), 1);
    // All of the content can be scrolled to, in the room the bars leave.
    Gtk::Widget* across = scrolled->get_hscrollbar();
    const int acrossBar = across->get_mapped() ? across->get_allocated_height() : 0;
    EXPECT_EQ(scrolled->get_vadjustment()->get_upper(), AtFactor(kFormHeight));
    EXPECT_EQ(scrolled->get_vadjustment()->get_page_size(), form_->get_allocated_height() - acrossBar);
  }
}

TEST_F(FormTest, OnAScaledScreenEveryDevicePixelSizeDoubles) {
  // Run with GDK_SCALE=2 as well (see CMakeLists.txt): the X window then has
  // twice the size in device pixels, and the layout in window units stays.
  const char* scaleText = std::getenv("GDK_SCALE");
  const int scale = scaleText != nullptr ? std::atoi(scaleText) : 1;
  EXPECT_EQ(form_->get_scale_factor(), scale);
  XWindowAttributes attributes{};
  XGetWindowAttributes(gdk_x11_display_get_xdisplay(form_->get_display()->gobj()),
                       gdk_x11_window_get_xid(form_->get_window()->gobj()), &attributes);
  EXPECT_EQ(attributes.width, ExpectedWindowSize().width * scale);
  EXPECT_EQ(attributes.height, ExpectedWindowSize().height * scale);
}

TEST_F(FormTest, StartsInItsStartingState) {
  TForm1& f = *form_;
  EXPECT_EQ(f.get_title(), "Pixharbor v.1.4.10.0 written in Lazarus by Corvanti");
  EXPECT_EQ(f.VersionText, "1.4.10.0");

  struct EditCase {
    Gtk::Entry* edit;
    const char* text;
    const char* placeholder;
  };
  for (const auto& c : {EditCase{&f.Edit1, "", "include search"}, EditCase{&f.Edit5, "", "exclude search"},
                        EditCase{&f.Edit6, "", ""}, EditCase{&f.Edit2, "1920", ""}, EditCase{&f.Edit3, "1080", ""}}) {
    EXPECT_EQ(c.edit->get_text(), c.text);
    EXPECT_EQ(c.edit->get_placeholder_text(), c.placeholder);
  }
  EXPECT_EQ(f.Edit2.get_alignment(), 1.0f);
  EXPECT_EQ(f.Edit3.get_alignment(), 1.0f);
  // The user's pictures folder, else the home folder; never the program's
  // own, which a run refuses.
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  EXPECT_EQ(f.Edit4.get_text(), (pictures != nullptr ? std::string(pictures) : HomeFolder()) + "/");
  EXPECT_NE(f.Edit4.get_text(), PIXHARBOR_TEST_PROGRAM_FOLDER "/");
  EXPECT_EQ(f.Edit4.get_text().raw().back(), '/');

  EXPECT_TRUE(f.RadioButton3.get_active());
  EXPECT_TRUE(f.RadioButton6.get_active());
  for (Gtk::ToggleButton* off :
       {static_cast<Gtk::ToggleButton*>(&f.RadioButton1), static_cast<Gtk::ToggleButton*>(&f.RadioButton2),
        static_cast<Gtk::ToggleButton*>(&f.RadioButton4), static_cast<Gtk::ToggleButton*>(&f.RadioButton5),
        static_cast<Gtk::ToggleButton*>(&f.CheckBox1)})
    EXPECT_FALSE(off->get_active()) << off->get_label();

  EXPECT_EQ(f.ComboBox1.get_active_row_number(), -1);
  EXPECT_EQ(f.ComboBox1.get_active_text(), "");
  EXPECT_FALSE(f.ComboBox1.get_has_entry());
  EXPECT_EQ(f.ComboBox1.get_model()->children().size(), 9u);

  EXPECT_FALSE(f.Image3.Enabled());
  EXPECT_EQ(f.Image3.PictureIndex(), kIconDownloadGrey);
  EXPECT_TRUE(f.Image4.Enabled());
  EXPECT_EQ(f.Image4.PictureIndex(), kIconSearch);
  EXPECT_TRUE(f.Image5.Enabled());
  EXPECT_EQ(f.Image5.PictureIndex(), kIconClear);

  EXPECT_EQ(f.ListBox1.Count(), 0u);
  EXPECT_EQ(f.ListBox2.Count(), 0u);
  EXPECT_EQ(f.Memo1.LineCount(), 0u);
  EXPECT_TRUE(f.UrlList.empty());
  EXPECT_EQ(f.ProgressPosition(), 0);
  EXPECT_EQ(f.ProgressBar1.Text(), "0 from [0-100] (0%)");
  EXPECT_EQ(f.ProgressBar1.get_fraction(), 0.0);
  EXPECT_TRUE(f.PageText.empty());
  EXPECT_TRUE(f.OutputFolder.empty());
  EXPECT_FALSE(f.DownloadOk);
  EXPECT_EQ(f.ProgressStep, 0.0L);
  EXPECT_EQ(f.DownloadClient, nullptr);
}

TEST_F(FormTest, PictureButtonsTakeTheFocusAndTheLabelTakesNone) {
  TForm1& f = *form_;
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&f.Image2, &f.Image3, &f.Image4, &f.Image5, &f.Image6})
    EXPECT_TRUE(w->get_can_focus()) << w->get_name();
  EXPECT_FALSE(f.Label1.get_can_focus());
  EXPECT_EQ(f.get_focus(), &f.Edit1) << "the focus starts in the include field";
}

TEST_F(FormTest, EveryAccessibleNameHoldsTheTextTheControlShows) {
  // What is heard holds what is seen: a field's hint, a button's caption.
  int checked = 0;
  for (Gtk::Widget* widget : form_->Fixed1.get_children()) {
    std::string shown;
    if (auto* edit = dynamic_cast<Gtk::Entry*>(widget)) shown = edit->get_placeholder_text();
    if (auto* button = dynamic_cast<Gtk::ToggleButton*>(widget)) shown = button->get_label();
    if (shown.empty()) continue;
    ++checked;
    const std::string name = widget->get_accessible()->get_name();
    EXPECT_NE(name.find(shown), std::string::npos)
        << widget->get_name() << " named \"" << name << "\" shows \"" << shown << "\"";
  }
  // The include and exclude fields, six option buttons and the filter's
  // check box.
  EXPECT_EQ(checked, 9);
  EXPECT_EQ(form_->Edit1.get_accessible()->get_name(), "include search");
  EXPECT_EQ(form_->Edit5.get_accessible()->get_name(), "exclude search");
}

TEST_F(FormTest, ADisabledPictureButtonIgnoresClicks) {
  TForm1& f = *form_;
  int clicks = 0;
  f.Image3.signal_clicked().connect([&] { ++clicks; });
  Click(f.Image3);
  EXPECT_EQ(clicks, 0);
  f.Image3.Activate();
  EXPECT_EQ(clicks, 0) << "nor clicks from the keyboard or assistive technology";
  f.Image3.SetEnabled(true);
  Click(f.Image3);
  EXPECT_EQ(clicks, 1);
  f.Image3.Activate();
  EXPECT_EQ(clicks, 2);
}

TEST_F(FormTest, EnterInASearchFieldClicksTheSearchButtonWhileItIsEnabled) {
  TForm1& f = *form_;
  int clicks = 0;
  f.Image4.signal_clicked().connect([&] { ++clicks; });
  struct Case {
    Gtk::Entry* edit;
    bool searches;
  };
  for (bool enabled : {true, false}) {
    f.Image4.SetEnabled(enabled);
    for (const Case& c : {Case{&f.Edit1, true}, Case{&f.Edit5, true}, Case{&f.Edit6, false}, Case{&f.Edit2, false},
                          Case{&f.Edit3, false}, Case{&f.Edit4, false}}) {
      clicks = 0;
      c.edit->activate();
      EXPECT_EQ(clicks, c.searches && enabled ? 1 : 0) << c.edit->get_name() << (enabled ? " enabled" : " disabled");
    }
  }
}

TEST_F(FormTest, OneSizeOptionAndOneFilterModeAreCheckedAtATime) {
  TForm1& f = *form_;
  for (Gtk::RadioButton* option : {&f.RadioButton4, &f.RadioButton2, &f.RadioButton1, &f.RadioButton3}) {
    option->set_active(true);
    int checked = 0;
    for (Gtk::RadioButton* b : {&f.RadioButton1, &f.RadioButton2, &f.RadioButton3, &f.RadioButton4})
      checked += b->get_active() ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(f.RadioButton6.get_active()) << "the filter mode is a group of its own";
  }
}

TEST_F(FormTest, ClearEmptiesTheSearchAndKeepsTheRest) {
  TForm1& f = *form_;
  f.Edit1.set_text("red car");
  f.Edit5.set_text("cat");
  f.Edit6.set_text("dog");
  f.Edit2.set_text("800");
  f.Edit4.set_text("/tmp/pictures");
  f.CheckBox1.set_active(true);
  f.RadioButton1.set_active(true);
  f.RadioButton5.set_active(true);
  f.ComboBox1.set_active(2);
  f.ListBox1.AddLine("http://h/a.jpg");
  f.UrlList = {"http://h/a.jpg"};
  f.ListBox2.AddLine("/tmp/pictures/a.jpg");
  f.Memo1.AppendLines({"https://x/search?q=red", "", "<html>"});
  f.Image3.SetEnabled(true);
  f.Image3.SetPicture(f.ImageList1, kIconDownload);
  f.SetProgressPosition(42);
  f.PageText = "<html>";
  f.OutputFolder = "/tmp/pictures/";
  f.Announcement1.Say("1 address found");

  f.Image5Click();

  EXPECT_EQ(f.Edit1.get_text(), "");
  EXPECT_EQ(f.Edit5.get_text(), "");
  EXPECT_EQ(f.Edit6.get_text(), "");
  EXPECT_EQ(f.ListBox1.Count(), 0u);
  EXPECT_EQ(f.ListBox2.Count(), 0u);
  EXPECT_EQ(f.Memo1.LineCount(), 0u);
  EXPECT_TRUE(f.UrlList.empty());
  EXPECT_FALSE(f.CheckBox1.get_active());
  EXPECT_FALSE(f.Image3.Enabled());
  EXPECT_EQ(f.Image3.PictureIndex(), kIconDownloadGrey);
  EXPECT_EQ(f.Announcement1.Text(), "") << "the found count goes with the list";
  // kept
  EXPECT_EQ(f.Edit2.get_text(), "800");
  EXPECT_EQ(f.Edit3.get_text(), "1080");
  EXPECT_EQ(f.Edit4.get_text(), "/tmp/pictures");
  EXPECT_TRUE(f.RadioButton1.get_active());
  EXPECT_TRUE(f.RadioButton5.get_active());
  EXPECT_EQ(f.ComboBox1.get_active_text(), "6mp");
  EXPECT_EQ(f.ProgressPosition(), 42);
  EXPECT_EQ(f.ProgressBar1.Text(), "42 from [0-100] (42%)");
  EXPECT_DOUBLE_EQ(f.ProgressBar1.get_fraction(), 0.42);
  EXPECT_TRUE(f.Image4.Enabled());
  EXPECT_EQ(f.Image4.PictureIndex(), kIconSearch);
  EXPECT_TRUE(f.Image5.Enabled());
  EXPECT_EQ(f.PageText, "<html>");
  EXPECT_EQ(f.OutputFolder, "/tmp/pictures/");
}

TEST_F(FormTest, OpenFolderHandsOverTheTextExactlyAsTyped) {
  TForm1& f = *form_;
  std::vector<std::string> opened;
  SetOpenDocumentHandler([&](const std::string& path) { opened.push_back(path); });
  for (const char* text : {" /tmp/my pictures", "/tmp/x/", "", "relative/dir"}) {
    f.Edit4.set_text(text);
    f.Image6Click();
    EXPECT_EQ(opened.back(), text);
  }
  EXPECT_TRUE(f.OutputFolder.empty()) << "opening does not touch the output folder";
}

}  // namespace
}  // namespace pixharbor
