// The optional word filter of the search results.
#include "search/file_filter.h"

#include <cstddef>

namespace pixharbor {
namespace {

// Shorter words (by bytes, not letters) are ignored, empty ones included.
constexpr std::size_t kSignificantWordBytes = 3;

}  // namespace

bool IsFilteredOut(bool enabled, std::string_view filterText, bool andMode, bool orMode, std::string_view candidate) {
  if (!enabled || filterText.empty()) return false;
  std::size_t significant = 0;
  std::size_t found = 0;
  // Words end at a blank only; a blank at the very end starts no further word.
  std::string_view rest = filterText;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    if (word.size() >= kSignificantWordBytes) {
      ++significant;
      if (candidate.find(word) != std::string_view::npos) ++found;
    }
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  if (andMode && found == significant) return true;
  if (orMode && found >= 1) return true;
  return false;
}

}  // namespace pixharbor
