// Folder names offered in an entry, listed off the window's thread.
#include "platform/ui/folder_completion.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <system_error>

namespace pixharbor {

namespace {

// Listing processes of the program that have not ended yet, those given up
// while held by a hung mount included: they count against the bound, so
// that typing on in a hung share does not leave more and more of them.
int liveListings = 0;
// Tells the completions waiting for a listing that one ended.
sigc::signal<void()> listingEnded;

void ListingEnded(GPid, gint, gpointer) {
  --liveListings;
  listingEnded.emit();
}

}  // namespace

// One listing in its child process: its answer read as it comes, given up
// at its time.
struct FolderCompletion::Job {
  Key key;
  ListingProcess process;
  std::string answer;
  sigc::connection reading;
  sigc::connection timeUp;
  ~Job() {
    reading.disconnect();
    timeUp.disconnect();
    if (process.output >= 0) ::close(process.output);
    // A child held in a call of a hung mount ends once the call returns,
    // or at the first write into the closed pipe; GLib reaps it then.
    if (process.pid > 0) {
      KillListingProcess(process);
      g_child_watch_add(process.pid, ListingEnded, nullptr);
    }
  }
};

namespace {

std::size_t Characters(const std::string& text) { return g_utf8_strlen(text.data(), text.size()); }

// The longest beginning of `text` that is whole UTF-8 characters.
std::string WholeCharacters(std::string text) {
  while (!text.empty() && g_utf8_validate(text.data(), text.size(), nullptr) == FALSE) text.pop_back();
  return text;
}

// Adds what a listing process has written so far to `answer`.  True while
// more may come; false once the answer is whole: the process closed its
// end or failed, or wrote more than any listing of the bounded count of
// names.
bool ReadMore(int output, std::string& answer) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n > 0) {
      // No listing of the bounded count of names is larger.
      if (answer.size() + n > FolderCompletion::kMaxEntriesRead * 256) return false;
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

FolderCompletion::FolderCompletion(Gtk::Entry& entry) : entry_(entry), typed_(entry.get_text().raw()) {
  entry_.signal_changed().connect(sigc::mem_fun(*this, &FolderCompletion::OnChanged));
  // Before the entry's own handlers, so that the offer goes or is taken
  // before the key acts.
  entry_.signal_key_press_event().connect(sigc::mem_fun(*this, &FolderCompletion::OnKeyPress), false);
  entry_.signal_button_press_event().connect(
      [this](GdkEventButton*) {
        DropOffer();
        return false;
      },
      false);
  entry_.signal_focus_out_event().connect([this](GdkEventFocus*) {
    DropOffer();
    return false;
  });
  g_signal_connect_swapped(entry_.gobj(), "paste-clipboard",
                           G_CALLBACK(+[](FolderCompletion* self) { self->pasting_ = true; }), this);
  listingEnded.connect(sigc::mem_fun(*this, &FolderCompletion::StartListings));
  wanted_ = KeyOf(typed_);
  listedWanted_ = wanted_.folderPart.empty();
}

FolderCompletion::~FolderCompletion() { g_signal_handlers_disconnect_by_data(entry_.gobj(), this); }

FolderCompletion::Key FolderCompletion::KeyOf(const std::string& typed) {
  const auto cut = typed.rfind('/');
  Key key;
  key.folderPart = cut == std::string::npos ? std::string() : typed.substr(0, cut + 1);
  key.hidden = typed.size() > key.folderPart.size() && typed[key.folderPart.size()] == '.';
  return key;
}

void FolderCompletion::SetEntryText(const std::function<void()>& change) {
  settingText_ = true;
  change();
  settingText_ = false;
}

void FolderCompletion::OnChanged() {
  if (settingText_) return;
  const std::string text = entry_.get_text().raw();
  // Typing at the end lengthens the text; a paste, a deletion or an edit
  // further in offers nothing.
  mayOffer_ = !pasting_ && text.size() > typed_.size() && text.compare(0, typed_.size(), typed_) == 0;
  pasting_ = false;
  typed_ = text;
  offer_.clear();

  const Key key = KeyOf(typed_);
  if (key == wanted_) {
    // Once the entry has done with the change: it places the cursor after
    // telling of the change.
    if (listedWanted_ && mayOffer_)
      Glib::signal_idle().connect_once(sigc::mem_fun(*this, &FolderCompletion::MakeOffer));
    return;
  }
  wanted_ = key;
  listedWanted_ = key.folderPart.empty();
  listing_ = {};
  // Only names typed after a folder are completed: a bare word would be a
  // folder relative to wherever the program was started.
  if (!listedWanted_) StartListings();
}

bool FolderCompletion::OnKeyPress(GdkEventKey* event) {
  // A key press starts anew: a paste asked for earlier that brought nothing
  // does not make the next typing a paste.
  if (event->is_modifier != 0) return false;
  pasting_ = false;
  if (offer_.empty()) return false;
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
      if (modifiers != 0) break;
      TakeOffer();
      entry_.set_position(-1);
      return true;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      if (modifiers != 0) break;
      // The entry then moves the cursor to the end, past the offer.
      TakeOffer();
      return false;
    case GDK_KEY_BackSpace:
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
    case GDK_KEY_Escape:
      // These take the offer away and nothing more, as they would take away
      // a selection.
      DropOffer();
      return true;
    default:
      break;
  }
  DropOffer();
  return false;
}

void FolderCompletion::TakeOffer() {
  typed_ += offer_;
  offer_.clear();
  mayOffer_ = false;
}

void FolderCompletion::DropOffer() {
  if (offer_.empty()) return;
  const std::string text = entry_.get_text().raw();
  if (text == typed_ + offer_) {
    const int start = static_cast<int>(Characters(typed_));
    SetEntryText([&] { entry_.delete_text(start, -1); });
  } else {
    typed_ = text;
  }
  offer_.clear();
  mayOffer_ = false;
}

void FolderCompletion::SetText(const std::string& text) {
  offer_.clear();
  SetEntryText([&] { entry_.set_text(text); });
  // The text counts as typed, but nothing is offered for it.
  typed_ = text;
  mayOffer_ = false;
  const Key key = KeyOf(typed_);
  if (!(key == wanted_)) {
    wanted_ = key;
    listedWanted_ = key.folderPart.empty();
    listing_ = {};
    if (!listedWanted_) StartListings();
  }
}

void FolderCompletion::ReleaseListings() {
  held_ = false;
  StartListings();
}

void FolderCompletion::StartListings() {
  if (listedWanted_ || held_) return;
  for (const auto& job : out_)
    if (job->key == wanted_) return;
  if (liveListings >= kMaxListingsOut) return;
  auto job = std::make_unique<Job>();
  job->key = wanted_;
  job->process = StartListingProcess(wanted_.folderPart, wanted_.hidden, kMaxEntriesRead,
                                     std::chrono::steady_clock::now() + kMaxListingTime);
  if (job->process.pid < 0) {
    Delivered(wanted_, {});
    return;
  }
  ++liveListings;
  ::fcntl(job->process.output, F_SETFL, ::fcntl(job->process.output, F_GETFL) | O_NONBLOCK);
  Job* started = job.get();
  const auto finish = [this, started] {
    // Ending the job ends the callback that called this: nothing of it is
    // used afterwards.
    FolderCompletion* self = this;
    const Key key = started->key;
    const FolderListing listing = ReadListing(started->answer);
    auto& out = self->out_;
    out.erase(std::find_if(out.begin(), out.end(), [&](const auto& job) { return job.get() == started; }));
    self->Delivered(key, listing);
  };
  job->reading = Glib::signal_io().connect(
      [started, finish](Glib::IOCondition) {
        if (ReadMore(started->process.output, started->answer)) return true;
        finish();
        return false;
      },
      job->process.output, Glib::IO_IN | Glib::IO_HUP | Glib::IO_ERR);
  // A child still held at its time offers nothing.
  job->timeUp = Glib::signal_timeout().connect(
      [started, finish] {
        started->answer.clear();
        finish();
        return false;
      },
      static_cast<unsigned>(kMaxListingTime.count()));
  out_.push_back(std::move(job));
}

void FolderCompletion::Delivered(const Key& key, const FolderListing& listing) {
  if (key == wanted_ && !listedWanted_) {
    listedWanted_ = true;
    listing_ = listing;
    MakeOffer();
  }
  StartListings();
}

std::vector<std::string> FolderCompletion::Candidates() const {
  std::vector<std::string> candidates;
  if (!listedWanted_ || !listing_.complete) return candidates;
  const std::string typedName = typed_.substr(wanted_.folderPart.size());
  for (const std::string& name : listing_.names)
    if (name.compare(0, typedName.size(), typedName) == 0) candidates.push_back(wanted_.folderPart + name + "/");
  return candidates;
}

bool FolderCompletion::Listed() const { return listedWanted_; }

void FolderCompletion::MakeOffer() {
  if (!mayOffer_ || !offer_.empty() || !entry_.has_focus()) return;
  // Nothing after a final "/": the folder named is complete as it stands.
  if (typed_.empty() || typed_.back() == '/') return;
  if (entry_.get_text().raw() != typed_) return;
  int start = 0;
  int end = 0;
  if (entry_.get_selection_bounds(start, end)) return;
  if (entry_.get_position() != static_cast<int>(Characters(typed_))) return;
  const std::vector<std::string> candidates = Candidates();
  if (candidates.empty()) return;
  std::string common = candidates.front();
  for (const std::string& candidate : candidates) {
    std::size_t same = 0;
    while (same < common.size() && same < candidate.size() && common[same] == candidate[same]) ++same;
    common.resize(same);
  }
  common = WholeCharacters(std::move(common));
  if (common.size() <= typed_.size()) return;
  offer_ = common.substr(typed_.size());
  const int offerStart = static_cast<int>(Characters(typed_));
  SetEntryText([&] {
    int position = offerStart;
    entry_.insert_text(offer_, static_cast<int>(offer_.size()), position);
    entry_.select_region(offerStart, -1);
  });
}

}  // namespace pixharbor
