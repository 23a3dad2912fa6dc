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

// The lines concatenated with nothing between them.
std::string JoinPageLines(const std::vector<std::string>& lines);

}  // namespace pixharbor
