// Folder names completed as they are typed into an entry, as the desktop's
// location bar does: of the subfolders of the folder typed so far, those
// whose names begin with what follows its last "/" are the candidates, and
// their common beginning is filled in ahead of the cursor, selected, so
// that typing on goes over it.  A
// leading "~" stands for the home folder.  Hidden folders are offered once
// the typed name begins with ".".
#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pixharbor {

// The names of the subfolders of `folder` (links to folders count), sorted
// bytewise, without hidden ones unless `hidden`.  At most `maxFolders`
// names, from at most `maxEntriesRead` entries of the folder, so that a
// huge folder costs a bounded time.  An unreadable or missing folder has
// none.
std::vector<std::string> SubfolderNames(const std::string& folder, bool hidden, std::size_t maxFolders,
                                        std::size_t maxEntriesRead);

class FolderCompletion : public sigc::trackable {
 public:
  static constexpr std::size_t kMaxFolders = 1000;
  static constexpr std::size_t kMaxEntriesRead = 20000;

  // Completes into `entry`, which must outlive this object.
  explicit FolderCompletion(Gtk::Entry& entry);
  ~FolderCompletion();
  FolderCompletion(const FolderCompletion&) = delete;
  FolderCompletion& operator=(const FolderCompletion&) = delete;

  // The completions offered for the entry's text now, in order, each as
  // the entry's whole text would be with it (ending in "/").
  std::vector<std::string> Candidates() const;

  // Sets the entry's text as the program, not the user, does: no list pops
  // up and nothing is filled in.
  void SetText(const std::string& text);

 private:
  void OnChanged();
  bool Matches(const Glib::ustring& key, const Gtk::TreeModel::const_iterator& row) const;

  struct Columns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> text;
    Columns() { add(text); }
  };

  Gtk::Entry& entry_;
  Columns columns_;
  Glib::RefPtr<Gtk::ListStore> model_;
  Glib::RefPtr<Gtk::EntryCompletion> completion_;
  // The typed folder part (up to its last "/") the model was filled for,
  // and whether with hidden folders.
  std::string listedFolder_;
  bool listedHidden_ = false;
  bool listed_ = false;
};

}  // namespace pixharbor
