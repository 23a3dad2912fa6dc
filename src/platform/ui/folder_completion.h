// Folder names offered as they are typed into an entry, as the desktop's
// location bar does.  Of the subfolders of the folder typed so far (up to
// its last "/"), those whose names begin with what follows it are the
// candidates; their common beginning is shown after the cursor, selected.
//
// What is shown is only an offer: Tab, End or Right take it; any other key,
// a click in the field or leaving it takes it away again, so that text the
// user has not taken never stays in the field.  The offer is text of the
// field, selected, so screen readers announce it as it comes.  Nothing is
// offered after a final "/", for pasted text, or for text the program sets.
// A leading "~" stands for the home folder; hidden folders are offered once
// the typed name begins with ".".
//
// The folders are listed in child processes of their own, so that a slow or
// hung mount never holds a key, nor the program's end; a listing cut short by its bounds of time or of
// entries offers nothing, rather than a common beginning of part of the
// names.
#pragma once

#include <gtkmm.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/subfolder_listing.h"

namespace pixharbor {

class FolderCompletion : public sigc::trackable {
 public:
  static constexpr std::size_t kMaxEntriesRead = 50000;
  // A listing that has not answered within this time offers nothing.
  static constexpr std::chrono::milliseconds kMaxListingTime{2000};
  // Listing processes alive at once, in the whole program; a further
  // listing waits for one of them to end.
  static constexpr int kMaxListingsOut = 3;

  // Completes into `entry`, which must outlive this object.
  explicit FolderCompletion(Gtk::Entry& entry);
  ~FolderCompletion();
  FolderCompletion(const FolderCompletion&) = delete;
  FolderCompletion& operator=(const FolderCompletion&) = delete;

  // Whether the folder part of the typed text has been listed (or the text
  // has none), so that Candidates() is final for it.
  bool Listed() const;
  // The completions for the typed text, in order, each as the entry's whole
  // text would be with it (ending in "/"); none while the folder is being
  // listed or when its listing was cut short.
  std::vector<std::string> Candidates() const;
  // The text offered after the cursor and not yet taken; empty when none.
  const std::string& Offer() const { return offer_; }

  // Takes an offer that was not taken out of the entry: afterwards its text
  // is what the user typed or took.  Commands that read the entry call it
  // first.
  void DropOffer();

  // Sets the entry's text as the program, not the user, does: nothing is
  // offered for it.
  void SetText(const std::string& text);

  // While held, no listing starts; Release starts the one wanted by then.
  // A window holds its entry's listings until its first frame is on the
  // screen: a listing's child process is a fork of the whole program, and
  // its copy of the memory map slows the window's thread until then.
  void HoldListings() { held_ = true; }
  void ReleaseListings();

 private:
  struct Job;
  struct Key {
    std::string folderPart;  // up to and including the last "/", as typed
    bool hidden = false;
    bool operator==(const Key& other) const { return folderPart == other.folderPart && hidden == other.hidden; }
  };
  static Key KeyOf(const std::string& typed);

  void OnChanged();
  bool OnKeyPress(GdkEventKey* event);
  void TakeOffer();
  void StartListings();
  void Delivered(const Key& key, const FolderListing& listing);
  void MakeOffer();
  void SetEntryText(const std::function<void()>& change);

  Gtk::Entry& entry_;
  // The entry's text without the offer.
  std::string typed_;
  std::string offer_;
  // The last change was typing at the end of the text: an offer may follow.
  bool mayOffer_ = false;
  // A paste has been asked for; its text is taken as it is.
  bool pasting_ = false;
  bool settingText_ = false;
  bool held_ = false;

  Key wanted_;
  bool listedWanted_ = false;
  FolderListing listing_;
  std::vector<std::unique_ptr<Job>> out_;
};

}  // namespace pixharbor
