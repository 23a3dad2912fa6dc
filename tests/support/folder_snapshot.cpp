/*
 * Turns a folder into a map from name to kind and bytes, which a test can take twice and compare,
 * and sets up what the folder holds beforehand. The chained calls on Before only collect entries
 * in memory; nothing is on disk until MakeIn writes them. Only one level is read, so changes
 * inside a subfolder do not show.
 */
#include "folder_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "temp_dir.h"

namespace pixharbor::test {

namespace fs = std::filesystem;

Snapshot Take(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    // Asked first because the checks below follow links: a link to a file would be stored as 'f'
    // with its target's bytes.
    if (item.is_symlink()) {
      snapshot[name] = {'l', fs::read_symlink(item.path()).string()};
    } else if (item.is_regular_file()) {
      snapshot[name] = {'f', ReadFile(item.path())};
    } else if (item.is_directory()) {
      snapshot[name] = {'d', {}};
    } else {
      snapshot[name] = {'?', {}};
    }
  }
  return snapshot;
}

std::set<std::string> EntryNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::string Numbered(int number, const std::string& name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return digits + name;
}

Before& Before::File(const std::string& name, std::string bytes) {
  files[name] = std::move(bytes);
  return *this;
}

Before& Before::Link(const std::string& name, const std::string& target) {
  links[name] = target;
  return *this;
}

Before& Before::Folder(const std::string& name) {
  folders.push_back(name);
  return *this;
}

Before& Before::Fifo(const std::string& name) {
  fifos.push_back(name);
  return *this;
}

Before& Before::AllNumbersTaken(const std::string& name) {
  File(name, "an older file");
  // Covers "0001" to "0100" before the name, each with different bytes, so that overwriting any of
  // them shows in a snapshot.
  for (int n = 1; n <= 100; ++n) File(Numbered(n, name), "numbered file " + std::to_string(n));
  return *this;
}

void Before::MakeIn(const fs::path& folder) const {
  for (const auto& [name, bytes] : files) WriteFile(folder / name, bytes);
  for (const auto& [name, target] : links) fs::create_symlink(target, folder / name);
  for (const std::string& name : folders) fs::create_directory(folder / name);
  for (const std::string& name : fifos) {
    if (::mkfifo((folder / name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  }
}

}  // namespace pixharbor::test
