#include "folder_snapshot.h"

#include <cstdio>

#include "temp_dir.h"

namespace pixharbor::test {

namespace fs = std::filesystem;

Snapshot Take(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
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

std::string Numbered(int number, const std::string& name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return digits + name;
}

}  // namespace pixharbor::test
