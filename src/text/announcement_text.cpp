// The counted texts of the end of a search and of a run.
#include "text/announcement_text.h"

namespace pixharbor {

std::string FoundAddressesText(std::size_t found) {
  return std::to_string(found) + (found == 1 ? " address found" : " addresses found");
}

std::string RunEndText(std::size_t saved, std::size_t failed) {
  return std::to_string(saved) + " saved, " + std::to_string(failed) + " failed";
}

}  // namespace pixharbor
