// Cutting a response body into page lines, and joining them again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

// A line ends at every CR, every LF, and at CR LF (one break); break bytes
// belong to no line; text after the last break is the last line.  An empty
// body gives no line.
std::vector<std::string> SplitPageLines(std::string_view body);

// The lines of `body` as SplitPageLines gives them, leaving in `body` the
// lines joined as JoinPageLines would give them, in one pass: the break
// bytes are taken out where they stand, no second copy of the page is made.
std::vector<std::string> TakePageLines(std::string& body);

// The lines concatenated with nothing between them.
std::string JoinPageLines(const std::vector<std::string>& lines);

}  // namespace pixharbor
