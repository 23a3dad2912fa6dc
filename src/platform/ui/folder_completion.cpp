// Completing folder names in an entry with GTK's entry completion.
#include "platform/ui/folder_completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files/home_folder.h"
#include "text/display_text.h"

namespace pixharbor {

std::vector<std::string> SubfolderNames(const std::string& folder, bool hidden, std::size_t maxFolders,
                                        std::size_t maxEntriesRead) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
  std::size_t read = 0;
  for (; !error && entries != std::filesystem::directory_iterator() && read < maxEntriesRead;
       entries.increment(error)) {
    ++read;
    const std::string name = entries->path().filename().string();
    if (!hidden && name.front() == '.') continue;
    // The entry holds UTF-8; a name in another encoding cannot be typed.
    if (!IsDisplayText(name)) continue;
    std::error_code typeError;
    if (!entries->is_directory(typeError)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // The first names in order, so that the list does not depend on the order
  // in which the file system hands them out.
  if (names.size() > maxFolders) names.resize(maxFolders);
  return names;
}

FolderCompletion::FolderCompletion(Gtk::Entry& entry)
    : entry_(entry), model_(Gtk::ListStore::create(columns_)), completion_(Gtk::EntryCompletion::create()) {
  // Before the completion's own handler, so that it sees the new folder.
  entry_.signal_changed().connect(sigc::mem_fun(*this, &FolderCompletion::OnChanged));
  completion_->set_model(model_);
  completion_->set_text_column(columns_.text);
  completion_->set_match_func(sigc::mem_fun(*this, &FolderCompletion::Matches));
  completion_->set_inline_completion(true);
  // No list under the field: while it is open it holds the pointer, so the
  // click on the download button that follows the typing would only close
  // it, and GTK drops the window's close request.
  completion_->set_popup_completion(false);
  entry_.set_completion(completion_);
  OnChanged();
}

FolderCompletion::~FolderCompletion() { gtk_entry_set_completion(entry_.gobj(), nullptr); }

bool FolderCompletion::Matches(const Glib::ustring& /*key*/, const Gtk::TreeModel::const_iterator& row) const {
  // File names are compared as they are, byte for byte: GTK's key is folded
  // to lower case.
  const std::string typed = entry_.get_text().raw();
  const std::string text = Glib::ustring((*row)[columns_.text]).raw();
  return text.size() > typed.size() && text.compare(0, typed.size(), typed) == 0;
}

void FolderCompletion::OnChanged() {
  const std::string typed = entry_.get_text().raw();
  const auto cut = typed.rfind('/');
  const std::string folderPart = cut == std::string::npos ? std::string() : typed.substr(0, cut + 1);
  const bool hidden = typed.size() > folderPart.size() && typed[folderPart.size()] == '.';
  if (listed_ && folderPart == listedFolder_ && hidden == listedHidden_) return;
  listed_ = true;
  listedFolder_ = folderPart;
  listedHidden_ = hidden;
  model_->clear();
  // Only names typed after a folder are completed: a bare word would be a
  // folder relative to wherever the program was started.
  if (folderPart.empty()) return;
  for (const std::string& name : SubfolderNames(ExpandHome(folderPart), hidden, kMaxFolders, kMaxEntriesRead))
    (*model_->append())[columns_.text] = folderPart + name + "/";
}

std::vector<std::string> FolderCompletion::Candidates() const {
  std::vector<std::string> candidates;
  for (const auto& row : model_->children())
    if (Matches({}, row)) candidates.push_back(Glib::ustring(row[columns_.text]).raw());
  return candidates;
}

void FolderCompletion::SetText(const std::string& text) {
  gtk_entry_set_completion(entry_.gobj(), nullptr);
  entry_.set_text(text);
  entry_.set_completion(completion_);
}

}  // namespace pixharbor
