// What a folder holds, to compare before and after an operation that must
// not touch what was there.
#pragma once

#include <filesystem>
#include <map>
#include <string>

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

// The numbered form of a name: "0007" + name.
std::string Numbered(int number, const std::string& name);

}  // namespace pixharbor::test
