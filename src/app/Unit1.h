// The program's one window: its controls, its working state and its
// commands.  Handlers read the controls, call the plain search and
// download functions, and write the controls back.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_run.h"
#include "download/fetch_ahead.h"
#include "failures/failure_reason.h"
#include "platform/ui/announcement.h"
#include "platform/ui/folder_completion.h"
#include "platform/ui/held_input.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/list_box.h"
#include "platform/ui/page_view.h"
#include "platform/ui/picture_button.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/warning_mark.h"
#include "platform/ui/work_area.h"
#include "text/line_list.h"

namespace pixharbor {

class HttpSend;
class PictureWorker;
class LeftoverSweep;
class OpenFolder;
class DownloadProgress;

// The fixed file version of the program's own version record as
// "major.minor.release.build", or the empty text when it cannot be read.
std::string GetVersionText();

// The progress bar's text for a position of the 0..100 range.
std::string ProgressText(int position);

class TForm1 : public Gtk::Window {
 private:
  // Declared before the controls, so that the screen has the window's style
  // sheets before any control is made: each sheet given later makes every
  // control made by then work out its style again.
  // The room the desktop leaves the window, read once: each reading asks
  // the X server.
  const WorkArea workArea_;
  // The layout's factor for the screen's font resolution (1 at 96 dpi),
  // smaller on a screen too small for the window; the style sheets are
  // given for it.
  const double factor_;

 public:
  TForm1();
  ~TForm1() override;

  // --- Controls (tree: window / [Scroll1 /] Fixed1 / ...) ---
  // Holds Fixed1 on a screen too small for the layout at its least factor,
  // and is made only there (null elsewhere); declared first of the controls
  // so that it goes last, after the controls it holds.
  std::unique_ptr<Gtk::ScrolledWindow> Scroll1;
  Gtk::Fixed Fixed1;
  Gtk::Entry Edit1;  // include words
  Gtk::Label Label1;
  Gtk::Entry Edit5;               // exclude words
  PictureButton Image4;           // search
  Gtk::Frame GroupBox1;           // "Files Filtering"
  Gtk::RadioButton RadioButton5;  // filter mode "and"
  Gtk::RadioButton RadioButton6;  // filter mode "or"
  Gtk::Entry Edit6;               // filter words
  Gtk::CheckButton CheckBox1;     // filter on
  Gtk::RadioButton RadioButton3;  // size: icon
  Gtk::RadioButton RadioButton4;  // size: any
  Gtk::RadioButton RadioButton2;  // size: larger than ComboBox1
  Gtk::ComboBoxText ComboBox1;
  Gtk::RadioButton RadioButton1;  // size: exactly Edit2 x Edit3
  Gtk::Entry Edit2;
  Gtk::Entry Edit3;
  PictureButton Image3;        // download
  PictureButton Image2;        // exit
  PictureButton Image5;        // clear
  PictureButton Image6;        // open output folder
  WarningMark Image7{Image6};  // why the output folder could not be opened
  Gtk::Entry Edit4;            // output folder
  ProgressBar ProgressBar1;
  ListBox ListBox1;   // found addresses
  PageView Memo1;     // request address and result page
  ListBox ListBox2;   // saved files
  Gtk::Image Image1;  // hidden holder of the last tested picture
  // Tells assistive technology how a search or a run ended; never drawn.
  Announcement Announcement1;
  IconList ImageList1;

  // --- Working fields ---
  std::string PageText;
  std::unique_ptr<HttpSend> DownloadClient;
  // The found addresses; ListBox1 shows the same bytes (line_list.h).
  LineList UrlList;
  bool DownloadOk = false;
  // Why the last single download kept no picture; none when it kept one.
  std::optional<FailureReason> DownloadFailure;
  std::string VersionText;
  std::string OutputFolder;
  long double ProgressStep = 0.0L;

  // --- Handlers ---
  void FormCreate();
  void Image4Click();  // search
  void Image3Click();  // download run
  void Image5Click();  // clear
  void Image6Click();  // open output folder
  void Image2Click();  // exit
  void RadioButton4Change();

  // --- Helpers ---
  void Download(std::string& FilePath, const std::string& Url);
  std::string FirstFileAvailable(const std::string& Folder, const std::string& FileName);
  bool CheckImage(const std::string& Path);
  void CreaDir(const std::string& Path);
  bool IsNumber(const std::string& Text);

  // Position of ProgressBar1, 0 to 100 (its value and its text).
  void SetProgressPosition(int position);
  int ProgressPosition() const { return progressPosition_; }
  // Whether a download run is under way.
  bool RunActive() const { return run_ != nullptr; }
  // The removal of leftovers the last run started; null before the first.
  const LeftoverSweep* LeftoverRemoval() const { return leftoverSweep_.get(); }
  // The folder names offered in Edit4.
  const FolderCompletion& Edit4Completion() const { return edit4Completion_; }
  // How far a run's requests go ahead of their turn; transfers 1 sends each
  // only at its turn, as a run one address at a time does.
  FetchAheadBounds RunFetchBounds;
  // The wait context the window hands to the waits of its searches,
  // downloads and runs.
  HeldInput& WaitContextOfWindow() { return heldInput_; }
  // Picture tests whose verdict was taken from a test run ahead of the
  // address's turn, since the window was made.
  std::size_t VerdictsTakenAhead() const { return verdictsTakenAhead_ + (run_ ? run_->VerdictsTakenAhead() : 0); }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  void on_realize() override;

 private:
  // The controls as designed, built in the order they stand in the window.
  void BuildControls();
  void SetUpWindow();
  // Fixed1 in the window, or in Scroll1 where the window does not fit.
  void PutContentInWindow();
  void BuildSearchRow();
  void BuildFilterGroup();
  void BuildSizeOptions();
  // The download, exit, clear and open-folder buttons.
  void BuildCommandButtons();
  void BuildOutputFolderAndProgress();
  // The found addresses, the result page, the saved files, the hidden
  // picture holder and the announcement.
  void BuildListsAndPage();
  void NameControlsForScreenReaders();
  // Tab order and the control that has the focus at start.
  void SetKeyboardOrder();
  void ConnectHandlers();
  // Ctrl+Q acts as the exit button, Ctrl+W as the window's close button.
  bool WindowKeyPress(GdkEventKey* event);
  // Switches a picture button: enabled state, then the matching icon.
  void SwitchButton(PictureButton& button, bool enabled, int icon);
  void RefuseSearch();
  // The search's request address for `query` and the checked size option;
  // none when the exact size is 0 x 0.
  std::optional<std::string> SearchAddress(const std::string& query);
  // Fetches the result page into PageText and shows it in Memo1 under its
  // address; false when no page came.
  bool ShowResultPage(HttpSend& client, const std::string& address);
  // Scans PageText into ListBox1 and UrlList, through the word filter; a
  // page without a single picture address says so in Memo1's note.
  void ListFoundAddresses();
  // The run of UrlList into `folder`, opened for it: the run made, its
  // addresses downloaded in order, the run given up; the number of
  // addresses downloaded.
  std::size_t RunDownloads(std::shared_ptr<OpenFolder> folder, DownloadProgress& progress);
  // Downloads the addresses of UrlList from the first to index `last`,
  // listing each saved file, until the window is closed or left; the number
  // of addresses downloaded.
  std::size_t DownloadUpTo(std::ptrdiff_t last, DownloadProgress& progress);
  // Shows why a run was refused beside the output folder field; an empty
  // reason takes the mark away.
  void MarkOutputFolder(const std::string& reason);
  // Draws the window, the saved files and the progress bar now, and lets
  // waiting events through.
  void ShowRunState();
  // The search, download and clear buttons, all three at once, for the
  // start and the end of a run.
  void SwitchRunButtons(bool enabled);
  // Marks entry `index` of ListBox1 with why its download kept no picture,
  // or takes an earlier run's mark away when it kept one.
  void MarkDownload(std::size_t index);
  // CheckImage for a file received under another name: the decoder is the
  // one of `nameForDecoder`'s extension.
  bool CheckImageAs(const std::string& path, const std::string& nameForDecoder);
  // Runs a handler; an error escaping it goes to the error report.
  void Guarded(void (TForm1::*handler)());

  // The download run under way: its addresses, its folder, its requests
  // and its picture tests; null outside a run.
  std::unique_ptr<DownloadRun> run_;
  // Runs the picture test of CheckImage outside a run; started at the
  // first test.
  std::unique_ptr<PictureWorker> pictureWorker_;
  // The removal of what killed programs left, started with a run.
  std::unique_ptr<LeftoverSweep> leftoverSweep_;
  // Completes folder names in the output folder field.
  FolderCompletion edit4Completion_{Edit4};
  int progressPosition_ = 0;
  // Verdicts taken ahead in the runs that have ended.
  std::size_t verdictsTakenAhead_ = 0;
  bool closeRequested_ = false;
  // Escape was pressed during the run: no further address.
  bool stopRequested_ = false;

  // The window's wait context, handed to every wait of a search, a
  // download or a run: keeps the window drawn while they wait; its input
  // acts only where the handlers process events (at once during a run),
  // but exit, the close request and Escape in a run give up the wait at
  // once.  Declared last: it goes first, before the controls it points at.
  HeldInput heldInput_{*this};
};

}  // namespace pixharbor
