// Cutting a response body into page lines, and joining them again.
#include "search/page_lines.h"

namespace pixharbor {

std::vector<std::string> SplitPageLines(std::string_view body) {
  std::vector<std::string> lines;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    lines.emplace_back(p, lineEnd);
    if (lineEnd == end) break;
    // CR LF is one break; LF CR is two.
    p = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string JoinPageLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) text += line;
  return text;
}

}  // namespace pixharbor
