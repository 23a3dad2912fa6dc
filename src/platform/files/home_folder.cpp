// The home folder and the expansion of a leading "~".
#include "platform/files/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pixharbor {

// Finds the home folder and puts it in place of a leading tilde. The one-argument expansion looks
// the folder up only when the text starts with a tilde, then leaves the rest to the two-argument
// one.
std::string HomeFolder() {
  std::string home;
  if (const char* fromEnvironment = std::getenv("HOME"); fromEnvironment != nullptr && *fromEnvironment != '\0') {
    home = fromEnvironment;
  } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    // A later getpwuid call may overwrite the entry, so the path is copied out at once.
    home = entry->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string ExpandHome(std::string_view text, std::string_view home) {
  if (text.empty() || text.front() != '~') return std::string(text);
  if (text.size() == 1) return std::string(home);
  if (text[1] != '/') return std::string(text);
  // "~/" in a home of "/" gives "/", not "//".
  std::string expanded(home == "/" ? std::string_view() : home);
  // The separating slash comes from the text: "~/x" with home "/home/a" appends "/x" and gives
  // "/home/a/x".
  expanded.append(text.substr(1));
  return expanded;
}

std::string ExpandHome(std::string_view text) {
  if (text.empty() || text.front() != '~') return std::string(text);
  return ExpandHome(text, HomeFolder());
}

}  // namespace pixharbor
