// The optional word filter of the search results.
#pragma once

#include <string_view>

namespace pixharbor {

// True when the candidate address is to be left out of the list.  Filter
// words are cut at blanks only; words shorter than 3 bytes do not count.
// "and" leaves out a candidate holding every counting word (with no
// counting word: every candidate), "or" one holding at least one; matching
// is by bytes, case-sensitive, anywhere in the address.
bool IsFilteredOut(bool enabled, std::string_view filterText, bool andMode, bool orMode, std::string_view candidate);

}  // namespace pixharbor
