// Cutting a response body into page lines, and joining them again.
#include "search/page_lines.h"

#include <algorithm>
#include <cstring>

namespace pixharbor {
namespace {

// Finds the breaks of a body in order.  Each of CR and LF is searched with
// memchr, and the next of each is remembered until the scan passes it, so
// that every byte is searched once for each, however the two mix.
class BreakFinder {
 public:
  explicit BreakFinder(std::string_view body) : body_(body), cr_(Find(0, '\r')), lf_(Find(0, '\n')) {}

  // The position of the first CR or LF at or after `from`; the body's size
  // when there is none.
  std::size_t Next(std::size_t from) {
    if (cr_ < from) cr_ = Find(from, '\r');
    if (lf_ < from) lf_ = Find(from, '\n');
    return std::min(cr_, lf_);
  }

 private:
  std::size_t Find(std::size_t from, char byte) const {
    if (from >= body_.size()) return body_.size();
    const void* hit = std::memchr(body_.data() + from, byte, body_.size() - from);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - body_.data()) : body_.size();
  }

  std::string_view body_;
  // The next CR and LF found; the body's size for none.
  std::size_t cr_;
  std::size_t lf_;
};

}  // namespace

std::vector<std::string> SplitPageLines(std::string_view body) {
  std::vector<std::string> lines;
  BreakFinder breaks(body);
  const std::size_t end = body.size();
  std::size_t p = 0;
  while (p < end) {
    const std::size_t lineEnd = breaks.Next(p);
    lines.emplace_back(body.substr(p, lineEnd - p));
    if (lineEnd == end) break;
    // CR LF is one break; LF CR is two.
    p = lineEnd + ((body[lineEnd] == '\r' && lineEnd + 1 < end && body[lineEnd + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> TakePageLines(std::string& body) {
  std::vector<std::string> lines;
  BreakFinder breaks(body);
  const std::size_t end = body.size();
  std::size_t p = 0;
  // Where the joined text has come to: never past p.
  std::size_t joined = 0;
  while (p < end) {
    const std::size_t lineEnd = breaks.Next(p);
    lines.emplace_back(body, p, lineEnd - p);
    // The finder has read the bytes up to lineEnd; moving them before p
    // changes none it has still to read.
    if (joined != p) std::memmove(body.data() + joined, body.data() + p, lineEnd - p);
    joined += lineEnd - p;
    if (lineEnd == end) break;
    p = lineEnd + ((body[lineEnd] == '\r' && lineEnd + 1 < end && body[lineEnd + 1] == '\n') ? 2 : 1);
  }
  body.resize(joined);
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
