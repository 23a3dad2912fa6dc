// Numbered names: "0001" to "0100" in front of the file name.
#include "download/first_file_available.h"

#include <cstdio>

#include "platform/files/file_system.h"
#include "platform/files/open_folder.h"

namespace pixharbor {

std::string FirstFileAvailable(const std::string& folder, const std::string& fileName) {
  for (int number = 1; number <= 100; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    std::string candidate = folder + digits + fileName;
    // Only existence counts here: an entry of any kind, even a link that
    // leads nowhere, keeps its name.
    if (!EntryExists(candidate)) return candidate;
  }
  return {};
}

std::string FirstFileAvailable(const OpenFolder& folder, const std::string& fileName) {
  for (int number = 1; number <= 100; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    std::string candidate = digits + fileName;
    if (!EntryExists(folder, candidate)) return folder.Prefix() + candidate;
  }
  return {};
}

}  // namespace pixharbor
