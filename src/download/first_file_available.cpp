// Numbered names: "0001" to "0100" in front of the file name.
#include "download/first_file_available.h"

#include <cstdio>

#include "platform/files/file_system.h"
#include "platform/files/open_folder.h"

namespace pixharbor {

namespace {

// "0001" + name for 1, ... "0100" + name for 100.
std::string Numbered(int number, const std::string& fileName) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return digits + fileName;
}

}  // namespace

std::string FirstFileAvailable(const std::string& folder, const std::string& fileName) {
  for (int number = 1; number <= 100; ++number) {
    std::string candidate = folder + Numbered(number, fileName);
    // Only existence counts here: an entry of any kind, even a link that
    // leads nowhere, keeps its name.
    if (!EntryExists(candidate)) return candidate;
  }
  return {};
}

std::string FirstFileAvailable(const OpenFolder& folder, const std::string& fileName) {
  for (int number = 1; number <= 100; ++number) {
    std::string candidate = Numbered(number, fileName);
    if (!EntryExists(folder, candidate)) return folder.Prefix() + candidate;
  }
  return {};
}

std::string NumberedNameHolding(const OpenFolder& folder, const std::string& fileName, int fd) {
  for (int number = 1; number <= 100; ++number) {
    std::string candidate = Numbered(number, fileName);
    // Sizes differ for most: only those of the same size are read.
    if (SameContents(folder, candidate, fd)) return candidate;
  }
  return {};
}

}  // namespace pixharbor
