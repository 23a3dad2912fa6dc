// The window: its controls as designed, its start-up, and the handlers of
// the search, the download run and the small commands.
#include "app/Unit1.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "app/form_layout.h"
#include "app/form_style.h"
#include "app/run_folders.h"
#include "app/version_record.h"
#include "download/download_progress.h"
#include "download/download_run.h"
#include "download/fetch_ahead.h"
#include "download/first_file_available.h"
#include "download/single_download.h"
#include "platform/files/file_system.h"
#include "platform/files/home_folder.h"
#include "platform/files/leftovers.h"
#include "platform/files/open_folder.h"
#include "platform/files/own_file_ledger.h"
#include "platform/files/same_folder.h"
#include "platform/net/http_send.h"
#include "platform/net/network_warm_up.h"
#include "platform/net/tls_support.h"
#include "platform/ui/combo_arrow.h"
#include "platform/ui/error_report.h"
#include "platform/ui/event_pump.h"
#include "platform/ui/failure_mark.h"
#include "platform/ui/first_frame.h"
#include "platform/ui/focused_placeholder.h"
#include "platform/ui/open_document.h"
#include "platform/ui/style_sheet.h"
#include "platform/ui/theme_images.h"
#include "platform/ui/window_manager_hints.h"
#include "platform/ui/work_area.h"
#include "platform/worker/picture_worker.h"
#include "search/file_filter.h"
#include "search/is_number.h"
#include "search/page_lines.h"
#include "search/page_scan.h"
#include "search/query_text.h"
#include "search/result_page_fetch.h"
#include "search/search_failure.h"
#include "search/search_url.h"
#include "search/size_fields.h"
#include "text/announcement_text.h"
#include "text/text_trim.h"

namespace pixharbor {

std::string GetVersionText() {
  // The record is read as a whole or not at all: a damaged one gives the
  // empty text, never a part of a version.
  if (auto version = ReadFixedFileVersion(EmbeddedVersionRecord())) return VersionText(*version);
  return {};
}

std::string ProgressText(int position) {
  return std::to_string(position) + " from [0-100] (" + std::to_string(position) + "%)";
}

namespace {

// The name a screen reader speaks for a control, and what it says of it
// after the name.
void SetAccessibleName(Gtk::Widget& widget, const char* name, const char* description = nullptr) {
  auto accessible = widget.get_accessible();
  if (!accessible) return;
  accessible->set_name(name);
  if (description != nullptr) accessible->set_description(description);
}

// The layout's factor for the font resolution of the default screen: GTK's
// resolution (on X11 Xft.dpi, times GDK_DPI_SCALE) over 96, made smaller
// where the window would not fit the work area at it.
double ScreenLayoutFactor(const WorkArea& area) {
  GdkScreen* screen = gdk_screen_get_default();
  const double factor = LayoutFactor(screen != nullptr ? gdk_screen_get_resolution(screen) : -1);
  const double fitted = FittedLayoutFactor(factor, area.width, area.height);
  // The fonts shrink with the places: the program's resolution is the
  // fitted one (the style sheet tells GTK's fonts, see ApplyFormStyle).
  if (fitted != factor && screen != nullptr) gdk_screen_set_resolution(screen, 96.0 * fitted);
  return fitted;
}

void Place(Gtk::Fixed& fixed, Gtk::Widget& widget, std::string_view name, double factor) {
  const ControlPlace place = ScaledPlace(PlaceOf(name), factor);
  widget.set_name(std::string(name));
  widget.set_size_request(place.width, place.height);
  fixed.put(widget, place.left, place.top);
}

// Gives the default screen the program's style sheets for the layout at
// `factor`.  Each is a sheet of its own, so that one GTK refuses (reported
// and left out) takes nothing of the other with it.
void ApplyFormStyle(double factor) {
  AddScreenStyleSheet("the window's sizes and fonts", FormStyle(factor));
  // Text sized in points follows the resolution the layout was fitted to.
  GdkScreen* screen = gdk_screen_get_default();
  if (screen != nullptr && gdk_screen_get_resolution(screen) == 96.0 * factor)
    AddScreenStyleSheet("the font resolution", ResolutionStyle(96.0 * factor));
  // At the layout's own size the indicators keep the theme's size
  // (FormStyle), where GTK's built-in pictures are the theme's.
  UseBuiltInThemeImages(screen, factor == 1.0);
}

// The layout's factor for the screen, with the window's style sheets given
// to the screen for it.
double StyledLayoutFactor(const WorkArea& area) {
  const double factor = ScreenLayoutFactor(area);
  ApplyFormStyle(factor);
  return factor;
}

}  // namespace

TForm1::TForm1() : workArea_(ContentWorkArea()), factor_(StyledLayoutFactor(workArea_)) {
  BuildControls();
  ConnectHandlers();
  edit4Completion_.HoldListings();
  AfterFirstFrame(*this, [this] { edit4Completion_.ReleaseListings(); });
  // The first search would wait for the network's libraries and the
  // desktop's proxy settings to load: they load once the window is up,
  // before the user has typed a word.
  AfterFirstFrame(*this, [] { WarmUpNetwork(); });
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  SetUpWindow();
  PutContentInWindow();
  BuildSearchRow();
  BuildFilterGroup();
  BuildSizeOptions();
  BuildCommandButtons();
  BuildOutputFolderAndProgress();
  BuildListsAndPage();
  NameControlsForScreenReaders();
  SetKeyboardOrder();
  Fixed1.show_all();
}

void TForm1::SetUpWindow() {
  set_resizable(false);
  set_position(Gtk::WIN_POS_CENTER);
  // The icon of 256 pixels takes a while to decode and the desktop shows
  // it only once the window is up: it is set when the first frame has
  // been drawn.
  AfterFirstFrame(*this, [this] { set_icon(IconList::ApplicationIcon()); });
}

void TForm1::PutContentInWindow() {
  Fixed1.set_size_request(Scaled(kFormWidth, factor_), Scaled(kFormHeight, factor_));
  // tree: window / [Scroll1 /] Fixed1
  // On a screen too small for the layout at its least factor, the window
  // takes the work area and its content scrolls.
  const WorkArea& area = workArea_;
  if (area.width > 0 && area.height > 0 &&
      (Scaled(kFormWidth, factor_) > area.width || Scaled(kFormHeight, factor_) > area.height)) {
    Scroll1 = std::make_unique<Gtk::ScrolledWindow>();
    Scroll1->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    // Scroll bars that stay in sight: GTK's overlay bars show only while the
    // pointer moves over them, and a window that scrolls by a few pixels
    // then looks whole with its bottom cut off.
    Scroll1->set_overlay_scrolling(false);
    Scroll1->set_size_request(std::min(area.width, Scaled(kFormWidth, factor_)),
                              std::min(area.height, Scaled(kFormHeight, factor_)));
    Scroll1->add(Fixed1);
    add(*Scroll1);
    Scroll1->get_child()->show();
    Scroll1->show();
  } else {
    add(Fixed1);
  }
}

void TForm1::BuildSearchRow() {
  // tree: window / Fixed1 / Edit1 Label1 Edit5 Image4
  // Each one-line field takes the width of its place, not of its text.
  Edit1.set_placeholder_text("include search");
  // The window starts with the focus here: the hint must show all the same.
  ShowPlaceholderWhileFocused(Edit1);
  Edit1.set_width_chars(1);
  Place(Fixed1, Edit1, "Edit1", factor_);
  Label1.set_text("-");
  Place(Fixed1, Label1, "Label1", factor_);
  Edit5.set_placeholder_text("exclude search");
  Edit5.set_width_chars(1);
  Place(Fixed1, Edit5, "Edit5", factor_);
  // The help pointer over the search button is the button's own, kept on
  // purpose: users know the button by it.
  Image4.SetCursorName("help");
  Image4.SetPicture(ImageList1, kIconSearch);
  Place(Fixed1, Image4, "Image4", factor_);
}

void TForm1::BuildFilterGroup() {
  // tree: window / Fixed1 / GroupBox1 / RadioButton5 RadioButton6 Edit6 CheckBox1
  // The group's controls sit in the window's own container at the place of
  // the group's client area, so the frame and its caption never move them.
  GroupBox1.set_label("Files Filtering");
  Place(Fixed1, GroupBox1, "GroupBox1", factor_);
  Gtk::RadioButton::Group filterMode;
  RadioButton5.set_label("and");
  RadioButton5.set_group(filterMode);
  Place(Fixed1, RadioButton5, "RadioButton5", factor_);
  RadioButton6.set_label("or");
  RadioButton6.set_group(filterMode);
  RadioButton6.set_active(true);
  Place(Fixed1, RadioButton6, "RadioButton6", factor_);
  Edit6.set_width_chars(1);
  Place(Fixed1, Edit6, "Edit6", factor_);
  CheckBox1.set_label("Enable");
  Place(Fixed1, CheckBox1, "CheckBox1", factor_);
}

void TForm1::BuildSizeOptions() {
  // tree: window / Fixed1 / RadioButton1..4 ComboBox1 Edit2 Edit3
  Gtk::RadioButton::Group sizeOption;
  for (Gtk::RadioButton* button : {&RadioButton3, &RadioButton4, &RadioButton2, &RadioButton1})
    button->set_group(sizeOption);
  RadioButton3.set_label("Icon");
  RadioButton3.set_active(true);
  Place(Fixed1, RadioButton3, "RadioButton3", factor_);
  RadioButton4.set_label("Any");
  Place(Fixed1, RadioButton4, "RadioButton4", factor_);
  RadioButton2.set_label("Enable");
  Place(Fixed1, RadioButton2, "RadioButton2", factor_);
  for (const char* item : {"2mp", "4mp", "6mp", "8mp", "10mp", "12mp", "15mp", "20mp", "40mp"}) ComboBox1.append(item);
  Place(Fixed1, ComboBox1, "ComboBox1", factor_);
  // The theme's arrow without reading the whole icon theme at start.
  DrawArrowFromIconFile(ComboBox1);
  RadioButton1.set_label("Enable");
  Place(Fixed1, RadioButton1, "RadioButton1", factor_);
  for (auto [edit, text, name] : {std::tuple{&Edit2, "1920", "Edit2"}, std::tuple{&Edit3, "1080", "Edit3"}}) {
    edit->set_text(text);
    edit->set_alignment(Gtk::ALIGN_END);
    edit->set_width_chars(1);
    Place(Fixed1, *edit, name, factor_);
  }
}

void TForm1::BuildCommandButtons() {
  // tree: window / Fixed1 / Image3 Image2 Image5 Image6 Image7
  Image3.SetCursorName("pointer");
  // The enabled picture as the button is drawn; the start switches it off
  // and grey at once (FormCreate).  Kept on purpose: the button's own
  // picture stays where it is built, and the start's switch is the one that
  // decides what is seen first.
  Image3.SetPicture(ImageList1, kIconDownload);
  Place(Fixed1, Image3, "Image3", factor_);
  Image2.SetPicture([this](int pixels) { return ImageList1.GetAt(kIconExit, pixels); });
  Place(Fixed1, Image2, "Image2", factor_);
  Image5.SetPicture(ImageList1, kIconClear);
  Place(Fixed1, Image5, "Image5", factor_);
  Image6.SetPicture([this](int pixels) { return ImageList1.FolderPictureAt(pixels); });
  Place(Fixed1, Image6, "Image6", factor_);
  Image7.SetIconSize(Scaled(16, factor_));
  Place(Fixed1, Image7, "Image7", factor_);
  // The search button of the search row too: all five draw their pictures
  // at the same scaled size.
  for (PictureButton* button : {&Image4, &Image3, &Image2, &Image5, &Image6})
    button->SetPictureSize(Scaled(32, factor_));
}

void TForm1::BuildOutputFolderAndProgress() {
  // tree: window / Fixed1 / Edit4 ProgressBar1
  Edit4.set_width_chars(1);
  Place(Fixed1, Edit4, "Edit4", factor_);
  // Both navy, the bar's own colours; the start sets the bar green
  // (FormCreate).  Kept on purpose, set twice: the bar is first drawn after
  // the start, so only green is ever seen, and the colour of the text over
  // the bar is worked out from the last bar colour set whenever it is drawn.
  ProgressBar1.SetBarColour(Gdk::RGBA("#000080"));
  ProgressBar1.SetTextColour(Gdk::RGBA("#000080"));
  Place(Fixed1, ProgressBar1, "ProgressBar1", factor_);
}

void TForm1::BuildListsAndPage() {
  // tree: window / Fixed1 / ListBox1 Memo1 ListBox2 Image1 Announcement1
  ListBox1.SetFontPixelHeight(Scaled(11, factor_));
  ListBox1.SetScrollWidth(Scaled(928, factor_));
  Place(Fixed1, ListBox1, "ListBox1", factor_);
  Memo1.SetFontPixelHeight(Scaled(11, factor_));
  // The page's own text until the start clears it (FormCreate): kept on
  // purpose, so that an empty page after the start shows that the start
  // ran its clearing.
  Memo1.AppendLine("Memo1");
  Place(Fixed1, Memo1, "Memo1", factor_);
  ListBox2.SetFontPixelHeight(Scaled(11, factor_));
  ListBox2.SetScrollWidth(Scaled(928, factor_));
  Place(Fixed1, ListBox2, "ListBox2", factor_);
  Place(Fixed1, Image1, "Image1", factor_);
  Image1.set_no_show_all(true);
  Image1.hide();
  // It draws nothing and asks for a pixel, so it has no place in the
  // layout's table: it sits in the corner above the search field, where
  // nothing else is.
  Fixed1.put(Announcement1, 0, 0);
}

void TForm1::NameControlsForScreenReaders() {
  // Names for screen readers, so that controls of one kind can be told
  // apart; the picture buttons also show theirs as tooltips.
  Image4.SetAccessibleLabel("Search");
  Image3.SetAccessibleLabel("Download");
  Image5.SetAccessibleLabel("Clear");
  Image6.SetAccessibleLabel("Open output folder");
  Image2.SetAccessibleLabel("Exit");
  Image2.set_tooltip_text("Exit (Escape stops a download and keeps the program open)");
  // A field's name is the hint it shows, so that what is heard is what is
  // seen (and what a user of voice control says); what it is for is told
  // by its description.
  SetAccessibleName(Edit1, "include search", "words the pictures are searched for");
  SetAccessibleName(Edit5, "exclude search", "words to exclude from the search");
  SetAccessibleName(Edit6, "Filter words");
  SetAccessibleName(Edit2, "Exact width");
  SetAccessibleName(Edit3, "Exact height");
  SetAccessibleName(Edit4, "Output folder");
  SetAccessibleName(ComboBox1, "Minimum picture size");
  SetAccessibleName(ListBox1.View(), "Found picture addresses");
  SetAccessibleName(ListBox2.View(), "Saved files");
  ListBox1.SetColumnTitle("Picture address");
  ListBox2.SetColumnTitle("Saved file");
  SetAccessibleName(ProgressBar1, "Download progress");
  SetAccessibleName(Memo1, "Result page");
  // Three controls are captioned "Enable"; the names keep the caption and
  // say what each enables.
  SetAccessibleName(RadioButton2, "Enable larger than the chosen size");
  SetAccessibleName(RadioButton1, "Enable exact size");
  SetAccessibleName(CheckBox1, "Enable filtering");
}

void TForm1::SetKeyboardOrder() {
  // Keyboard order; of each radio group GTK lets only the checked button
  // take the focus by Tab.  The picture buttons come last, as they stand:
  // the column beside the search fields from the top, then download and
  // exit.
  const std::vector<Gtk::Widget*> order{&ListBox1,     &Memo1,  &ListBox2,     &Edit1,        &ComboBox1, &RadioButton1,
                                        &RadioButton2, &Edit2,  &Edit3,        &RadioButton3, &Edit4,     &RadioButton4,
                                        &ProgressBar1, &Edit5,  &RadioButton5, &RadioButton6, &Edit6,     &CheckBox1,
                                        &Image4,       &Image5, &Image6,       &Image3,       &Image2};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  Fixed1.set_focus_chain(order);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The first thing to do is to type what to search for.  The containers
  // are told as well: the window, not yet shown, takes the focus widget
  // without them, and Tab would then start again from the first control.
  set_focus(Edit1);
  Fixed1.set_focus_child(Edit1);
  set_focus_child(Fixed1);
}

void TForm1::ConnectHandlers() {
  Image4.signal_clicked().connect([this] { Guarded(&TForm1::Image4Click); });
  Image3.signal_clicked().connect([this] { Guarded(&TForm1::Image3Click); });
  Image5.signal_clicked().connect([this] { Guarded(&TForm1::Image5Click); });
  Image6.signal_clicked().connect([this] { Guarded(&TForm1::Image6Click); });
  Image2.signal_clicked().connect([this] { Guarded(&TForm1::Image2Click); });
  // Exit, like the close request, does not wait for a transfer to end.
  heldInput_.SetExitButton(&Image2);
  // A handler that does nothing (see RadioButton4Change), connected all the
  // same.
  RadioButton4.signal_toggled().connect([this] { Guarded(&TForm1::RadioButton4Change); });
  // Enter in a search field acts as a click on the search button.
  for (Gtk::Entry* edit : {&Edit1, &Edit5}) edit->signal_activate().connect([this] { Image4.Activate(); });
  // Enter in the output folder field acts as a click on the download button.
  Edit4.signal_activate().connect([this] { Image3.Activate(); });
  // Before the focused control sees the key, so that no control takes the
  // window's own keys.
  signal_key_press_event().connect(sigc::mem_fun(*this, &TForm1::WindowKeyPress), false);
  heldInput_.AddLeaveKey(GDK_KEY_q, GDK_CONTROL_MASK);
  heldInput_.AddLeaveKey(GDK_KEY_w, GDK_CONTROL_MASK);
  heldInput_.AddStopKey(GDK_KEY_Escape, GdkModifierType(0));
}

bool TForm1::WindowKeyPress(GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Escape && (event->state & gtk_accelerator_get_default_mod_mask()) == 0) {
    // Escape stops the run after what is under way has been given up.
    if (!run_) return false;
    stopRequested_ = true;
    return true;
  }
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return false;
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_q:  // the exit button
      Image2.Activate();
      return true;
    case GDK_KEY_w: {
      // The window's close button: the same request the window manager
      // sends for it, in the same queue.
      GdkEvent* request = gdk_event_new(GDK_DELETE);
      request->any.window = GDK_WINDOW(g_object_ref(get_window()->gobj()));
      request->any.send_event = TRUE;
      gdk_event_put(request);
      gdk_event_free(request);
      return true;
    }
    default:
      return false;
  }
}

void TForm1::Guarded(void (TForm1::*handler)()) {
  RunReportingErrors(*this, [this, handler] { (this->*handler)(); });
}

void TForm1::on_realize() {
  Gtk::Window::on_realize();
  // Only the window menu and the close button: no minimise, no maximise,
  // and no frame to drag to another size.
  SetWindowManagerHints(get_window(), Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU,
                        Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
}

bool TForm1::on_delete_event(GdkEventAny* /*event*/) {
  if (run_) {
    // The run stops after its current address, whose transfer a close
    // request during it has abandoned; then the window goes.
    closeRequested_ = true;
    return true;
  }
  return false;
}

void TForm1::SwitchButton(PictureButton& button, bool enabled, int icon) {
  button.SetEnabled(enabled);
  button.SetPicture(ImageList1, icon);
}

void TForm1::SetProgressPosition(int position) {
  progressPosition_ = position;
  ProgressBar1.set_fraction(position / 100.0);
  ProgressBar1.SetText(ProgressText(position));
}

void TForm1::FormCreate() {
  VersionText = GetVersionText();
  // The list is made new here and emptied once more below, after the size
  // limits: kept on purpose, the start's steps in the order they have
  // always run.  The second finds the list empty, and nothing reads it in
  // between; what depends on the two is only that the window starts with
  // no address in the list, which the search and the download run rely on.
  UrlList = {};
  Gdk::Geometry limits{};
  limits.max_width = Scaled(kFormWidth, factor_);
  limits.max_height = Scaled(kFormHeight, factor_);
  set_geometry_hints(*this, limits, Gdk::HINT_MAX_SIZE);
  // Empty already (see above); kept on purpose as the start's own step.
  UrlList.clear();
  Memo1.Clear();
  // "written in Lazarus" stays in the title on purpose: it is the title
  // the program has always shown, and users and their tools find the
  // window by it.
  set_title("Pixharbor v." + VersionText + " written in Lazarus by Corvanti");
  // Over the bar's own navy (BuildOutputFolderAndProgress), on purpose: the
  // bar shows green from its first frame on.
  ProgressBar1.SetBarColour(Gdk::RGBA("#008000"));
  ProgressBar1.SetTextColour(Gdk::RGBA("#000080"));
  SetProgressPosition(0);
  edit4Completion_.SetText(StartFolderText(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES), HomeFolder()));
  // The three buttons set as the start has always set them, though the
  // search and clear buttons are built enabled with these very pictures:
  // kept on purpose, the start decides what the buttons first show.
  SwitchButton(Image3, false, kIconDownloadGrey);
  Image4.SetEnabled(true);
  Image5.SetEnabled(true);
  Image4.SetPicture(ImageList1, kIconSearch);
  Image5.SetPicture(ImageList1, kIconClear);
}

// ---------------------------------------------------------------- search

void TForm1::RefuseSearch() { SwitchButton(Image3, false, kIconDownloadGrey); }

void TForm1::Image4Click() {
  if (Edit1.get_text().empty()) return RefuseSearch();
  if (RadioButton1.get_active() && !CheckSizeFields(Edit2.get_text().raw(), Edit3.get_text().raw()))
    return RefuseSearch();

  ListBox1.Clear();
  ListBox2.Clear();
  Memo1.Clear();
  Announcement1.Withdraw();
  LoadTlsSupport();
  UrlList.clear();

  const std::string query = BuildQueryText(Edit1.get_text().raw(), Edit5.get_text().raw());
  auto client = std::make_unique<HttpSend>();
  SetUpSearchClient(*client);

  const std::optional<std::string> address = SearchAddress(query);
  if (!address) return RefuseSearch();
  if (!ShowResultPage(*client, *address)) {
    // Nothing was listed; why the page did not come is the page's note.
    const std::string& why = Memo1.FirstLineNote();
    Announcement1.Say(FoundAddressesText(0) + (why.empty() ? "" : ": " + why));
    return RefuseSearch();
  }
  ListFoundAddresses();
  SwitchButton(Image3, true, kIconDownload);
  Announcement1.Say(FoundAddressesText(UrlList.size()));
}

std::optional<std::string> TForm1::SearchAddress(const std::string& query) {
  const std::string threshold = ComboBox1.get_active_text().raw();
  std::string width(TrimText(Edit2.get_text().raw()));
  std::string height(TrimText(Edit3.get_text().raw()));

  if (RadioButton1.get_active()) {
    const auto size = NormalizeSize(width, height);
    if (std::holds_alternative<BothZero>(size)) return std::nullopt;
    const auto& pair = std::get<SizePair>(size);
    return BuildSearchUrl(SizeOption::ExactSize, query, pair.width, pair.height, threshold);
  }
  const SizeOption option = RadioButton2.get_active()   ? SizeOption::LargerThan
                            : RadioButton3.get_active() ? SizeOption::Icon
                                                        : SizeOption::Any;
  return BuildSearchUrl(option, query, width, height, threshold);
}

bool TForm1::ShowResultPage(HttpSend& client, const std::string& address) {
  SendResultRequest(client, address, &heldInput_);
  const std::optional<FailureReason> why = SearchFailureReason(client);
  // The lines for Memo1, and the body left as the lines joined: the page
  // is copied once, not split and then joined again.
  std::string body = std::move(client.Document);
  std::vector<std::string> pageLines = TakePageLines(body);
  const bool empty = pageLines.empty();
  if (!empty) PageText = std::move(body);
  Memo1.AppendLine(address);
  Memo1.AppendLine("");
  Memo1.AppendLines(std::move(pageLines));
  if (why) Memo1.SetFirstLineNote(ReasonText(*why));
  return !empty;
}

void TForm1::ListFoundAddresses() {
  // The filter controls cannot change during the scan: no events are
  // processed until the search handler returns.
  const bool filterOn = CheckBox1.get_active();
  const std::string filterText = Edit6.get_text().raw();
  const bool andMode = RadioButton5.get_active();
  const bool orMode = RadioButton6.get_active();
  bool anyAddress = false;
  // The addresses are pieces of the page, so room for the page's bytes
  // saves growing the list again and again; room never filled is address
  // space only, no memory.
  UrlList.reserve(PageText.size());
  ScanPageText(PageText, [&](std::string_view candidate) {
    anyAddress = true;
    if (IsFilteredOut(filterOn, filterText, andMode, orMode, candidate)) return;
    UrlList.push_back(TrimText(candidate));
  });
  // The list shows UrlList's own bytes.
  ListBox1.SetLines(UrlList);
  // A page that came with an error status keeps that note: it says more.
  if (!anyAddress && Memo1.FirstLineNote().empty()) {
    Memo1.SetFirstLineNote(ReasonText(NoAddressesReason()));
  }
}

// The window's helper of the size fields under its own name, kept on
// purpose although the search checks the fields through CheckSizeFields:
// it is the number test that check puts to each field.
bool TForm1::IsNumber(const std::string& Text) { return pixharbor::IsNumber(Text); }

// ---------------------------------------------------------------- download

void TForm1::CreaDir(const std::string& Path) { MakeDirectory(Path); }

// Kept on purpose beside the save's own naming, which calls the plain
// function itself: in a run it answers for the folder the run opened, as
// the save does.
std::string TForm1::FirstFileAvailable(const std::string& Folder, const std::string& FileName) {
  if (run_ && run_->Folder() && Folder == OutputFolder) return pixharbor::FirstFileAvailable(*run_->Folder(), FileName);
  return pixharbor::FirstFileAvailable(Folder, FileName);
}

bool TForm1::CheckImage(const std::string& Path) { return CheckImageAs(Path, Path); }

bool TForm1::CheckImageAs(const std::string& path, const std::string& nameForDecoder) {
  // Image1 holds the picture scaled down to at most a megapixel: nobody
  // sees it, and a picture at full size may take a gigabyte.
  PixbufPtr picture;
  if (run_) {
    // In a run the body may have been tested while it waited for its turn.
    if (!run_->CheckImage(path, nameForDecoder, &picture)) return false;
  } else {
    if (!pictureWorker_)
      pictureWorker_ = std::make_unique<PictureWorker>(PictureWorkerExecutable(), PictureWorkerLimits{}, &heldInput_);
    if (!pictureWorker_->Test(path, nameForDecoder, &picture)) return false;
  }
  // A failed load leaves the previous picture in Image1.
  Image1.set(Glib::wrap(picture.release()));
  return true;
}

void TForm1::Download(std::string& FilePath, const std::string& Url) {
  // In a run the address is the run's next one, which its loop passes as
  // `Url`: the run takes its request as it came ahead.  Outside a run it is
  // fetched alone.
  const auto result = run_ ? run_->Download(run_->Next(), DownloadClient,
                                            [this](PixbufPtr picture) { Image1.set(Glib::wrap(picture.release())); })
                           : DownloadPicture(
                                 OutputFolder, Url, DownloadClient, nullptr,
                                 [this](const std::string& path, const std::string& nameForDecoder) {
                                   return CheckImageAs(path, nameForDecoder);
                                 },
                                 std::chrono::milliseconds(10), &heldInput_);
  DownloadOk = result.downloadOk;
  DownloadFailure = result.failure;
  switch (result.handBack) {
    case DownloadResult::HandBack::Path:
      FilePath = result.path;
      break;
    case DownloadResult::HandBack::Empty:
      FilePath.clear();
      break;
    case DownloadResult::HandBack::Unchanged:
      break;
  }
}

void TForm1::MarkDownload(std::size_t index) {
  ListBox1.Marks().Set(index, DownloadOk || !DownloadFailure ? std::string() : ReasonText(*DownloadFailure));
}

void TForm1::Image3Click() {
  // A folder name offered in the field and not taken is not the user's.
  edit4Completion_.DropOffer();
  // The mark of a refusal goes at the next click.
  MarkOutputFolder({});
  const std::string typed = Edit4.get_text().raw();
  if (typed.empty()) return MarkOutputFolder(EmptyFolderRefusal());
  OutputFolder = OutputFolderOf(typed);
  // The same folder however it is spelt ("./", "//", "..", a link, a
  // relative path); a folder that does not exist yet is not the program's.
  if (OutputFolder == OwnFolder() || SameFolder(OutputFolder, OwnFolder()))
    return MarkOutputFolder(OwnFolderRefusal(OutputFolder));

  // A folder that cannot be made or opened is refused before anything is
  // fetched, with the cause that stopped it.
  errno = 0;
  CreaDir(OutputFolder);
  const int makeError = errno;
  std::shared_ptr<OpenFolder> folder = OpenFolder::Open(OutputFolder);
  if (!folder) return MarkOutputFolder(FolderRefusal(OutputFolder, makeError, errno));
  // The folder opened may be the program's own after all, if it was put in
  // place after the test above.
  if (SameFolder(*folder, OwnFolder())) return MarkOutputFolder(OwnFolderRefusal(OutputFolder));

  SwitchRunButtons(false);
  ListBox2.Clear();
  Announcement1.Withdraw();
  // The field keeps the user's spelling ("~/pics/"), with its final "/".
  edit4Completion_.SetText(typed.back() == '/' ? typed : typed + '/');
  // What killed programs left goes beside the run, which it never touches.
  if (!leftoverSweep_ || leftoverSweep_->Finished()) leftoverSweep_ = std::make_unique<LeftoverSweep>();

  DownloadProgress progress(UrlList.size());
  ProgressStep = progress.Step();
  SetProgressPosition(0);

  const std::size_t done = RunDownloads(std::move(folder), progress);

  SwitchRunButtons(true);
  if (closeRequested_) return hide();
  // Every address done that listed no saved file failed.
  Announcement1.Say(RunEndText(ListBox2.Count(), done - std::min(done, ListBox2.Count())));
}

std::size_t TForm1::RunDownloads(std::shared_ptr<OpenFolder> folder, DownloadProgress& progress) {
  stopRequested_ = false;
  heldInput_.TakeStops(true);
  // The controls left enabled act at once; the run reads none of them: it
  // keeps the list as it stands now.
  heldInput_.PassInput(true);
  std::vector<std::string> addresses;
  addresses.reserve(UrlList.size());
  for (const std::string_view entry : UrlList) addresses.emplace_back(TrimText(entry));
  run_ =
      std::make_unique<DownloadRun>(std::move(addresses), std::move(folder), OutputFolder, heldInput_, RunFetchBounds);
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(UrlList.size()) - 1;
  const std::size_t done = DownloadUpTo(last, progress);
  // Whatever is still under way or waiting is given up, and the run's
  // picture workers go, so that a run started again starts from nothing and
  // a stopped run leaves nothing running.
  verdictsTakenAhead_ += run_->VerdictsTakenAhead();
  run_.reset();
  heldInput_.TakeStops(false);
  heldInput_.PassInput(false);
  return done;
}

std::size_t TForm1::DownloadUpTo(std::ptrdiff_t last, DownloadProgress& progress) {
  std::string savedName;
  std::size_t done = 0;
  // Escape handled at an event point ends the run once its address is done.
  for (std::ptrdiff_t i = 0; i <= last && !closeRequested_ && !stopRequested_; ++i) {
    const std::string& address = run_->Address(static_cast<std::size_t>(i));
    const std::uint64_t leaveRequests = heldInput_.LeaveRequests();
    const std::uint64_t stopRequests = heldInput_.StopRequests();
    Download(savedName, address);
    if (heldInput_.StopRequests() != stopRequests) {
      // Escape during the download gave it up: the address is not done,
      // unless its picture was saved all the same.
      stopRequested_ = true;
      if (!DownloadOk) break;
    }
    ++done;
    MarkDownload(static_cast<std::size_t>(i));
    ShowRunState();
    // Exit or close during the download gave it up: no further address.
    if (closeRequested_ || heldInput_.LeaveRequests() != leaveRequests) break;

    if (DownloadOk) {
      ListBox2.AddLine(savedName);
      ListBox2.SetTopIndex(ListBox2.Count() - 1);
      ListBox1.SetSelected(static_cast<std::size_t>(i));
      ShowRunState();
      if (closeRequested_) break;
    }
    // Twenty milliseconds between two addresses, as two pauses of ten with
    // no event handled: kept on purpose.  A run has always taken this much
    // per address on top of its transfers (the download benchmark counts
    // the pauses apart), and the window answers only at the event points
    // of the run, never inside a pause.  The requests sent ahead move on
    // meanwhile.
    run_->Pause(std::chrono::milliseconds(10));
    run_->Pause(std::chrono::milliseconds(10));
    Repaint(*this);
    Repaint(ListBox2);
    SetProgressPosition(progress.Advance());
    // The steps' sum may fall short of 100 by rounding; the last address
    // fills the bar whatever it came to.
    if (i == last) SetProgressPosition(100);
    Repaint(ProgressBar1);
    ProcessMessages();
  }
  return done;
}

void TForm1::MarkOutputFolder(const std::string& reason) { SetEntryFailureMark(Edit4.gobj(), reason.c_str()); }

void TForm1::ShowRunState() {
  Repaint(*this);
  Repaint(ListBox2);
  Repaint(ProgressBar1);
  ProcessMessages();
}

void TForm1::SwitchRunButtons(bool enabled) {
  Image3.SetEnabled(enabled);
  Image4.SetEnabled(enabled);
  Image5.SetEnabled(enabled);
  Image3.SetPicture(ImageList1, enabled ? kIconDownload : kIconDownloadGrey);
  Image4.SetPicture(ImageList1, enabled ? kIconSearch : kIconSearchGrey);
  Image5.SetPicture(ImageList1, enabled ? kIconClear : kIconClearGrey);
}

// ---------------------------------------------------------------- commands

void TForm1::Image5Click() {
  Edit1.set_text("");
  Edit5.set_text("");
  ListBox1.Clear();
  Memo1.Clear();
  ListBox2.Clear();
  Announcement1.Withdraw();
  UrlList.clear();
  SwitchButton(Image3, false, kIconDownloadGrey);
  CheckBox1.set_active(false);
  Edit6.set_text("");
}

void TForm1::Image6Click() {
  edit4Completion_.DropOffer();
  OpenDocument(ExpandHome(Edit4.get_text().raw()), Image7.Setter());
}

void TForm1::Image2Click() {
  // Exit does not unwind the run: the requests sent ahead are dropped with
  // their temporary files, and every other file of ours that has a name
  // (the one being saved, the ledgers) is removed before the program goes.
  // A removal of leftovers is not waited for beyond a moment.
  if (leftoverSweep_) leftoverSweep_->Stop(LeftoverSweep::kLeaveWait);
  if (run_) run_->Abandon();
  RemoveEveryOwnFile();
  std::exit(0);
}

// Does nothing, on purpose: the "Any" option is read only when a search
// runs (SearchAddress), so a toggle of it changes nothing until then.  The
// handler stays, connected like those of the other controls, so that the
// option keeps its place among the window's handlers.
void TForm1::RadioButton4Change() {}

}  // namespace pixharbor
