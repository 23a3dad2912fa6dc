// What the program tells assistive technology when a search or a download
// run ends: the counts, in words a screen reader speaks as they stand.
#pragma once

#include <cstddef>
#include <string>

namespace pixharbor {

// "0 addresses found", "1 address found", "12 addresses found".
std::string FoundAddressesText(std::size_t found);

// "10 saved, 2 failed"; the counts are given whatever they are, "0 saved,
// 0 failed" for a run over an empty list.
std::string RunEndText(std::size_t saved, std::size_t failed);

}  // namespace pixharbor
