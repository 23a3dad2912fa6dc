// What a folder holds, to compare before and after an operation that must
// not touch what was there.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pixharbor::test {

// One entry of a folder: its kind and its bytes (a link's target for a link).
struct Entry {
  char kind;  // 'f' file, 'l' link, 'd' folder, '?' other
  std::string content;
  bool operator==(const Entry&) const = default;
};
// Entries by name.
using Snapshot = std::map<std::string, Entry>;

// The folder's entries, links not followed.
Snapshot Take(const std::filesystem::path& folder);

// The names of the folder's entries, of every kind.
std::set<std::string> EntryNames(const std::filesystem::path& folder);

// The numbered form of a name: "0007" + name.
std::string Numbered(int number, const std::string& name);

// What an output folder is to hold before a download, built up by name and
// then made in a folder.
struct Before {
  std::map<std::string, std::string> files;  // name -> bytes
  std::map<std::string, std::string> links;  // name -> target
  std::vector<std::string> folders;
  std::vector<std::string> fifos;

  Before& File(const std::string& name, std::string bytes);
  Before& Link(const std::string& name, const std::string& target);
  Before& Folder(const std::string& name);
  // A named pipe: opening it for reading would wait for a writer.
  Before& Fifo(const std::string& name);
  // The name and all its numbered forms, each with bytes of its own.
  Before& AllNumbersTaken(const std::string& name);
  void MakeIn(const std::filesystem::path& folder) const;
};

}  // namespace pixharbor::test
