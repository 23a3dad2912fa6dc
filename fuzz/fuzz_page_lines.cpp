// Fuzz target: cutting a response body into page lines and joining them.
//
// Input: the body, as is.  The lines are held to a plain walk of the break
// rules (every CR, every LF, CR LF as one break; text after the last break
// is the last line), and their join to the body without its CR and LF bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "search/page_lines.h"

namespace pixharbor::fuzz {
namespace {

// The lines by the rules, as [begin, end) offsets into the body.
struct Span {
  std::size_t begin;
  std::size_t end;
};

std::vector<Span> ReferenceLines(std::string_view body) {
  std::vector<Span> lines;
  std::size_t lineStart = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      lines.push_back({lineStart, i});
      i += 2;
      lineStart = i;
    } else if (body[i] == '\r' || body[i] == '\n') {
      lines.push_back({lineStart, i});
      i += 1;
      lineStart = i;
    } else {
      ++i;
    }
  }
  if (lineStart < body.size()) lines.push_back({lineStart, body.size()});
  return lines;
}

// Breaks counted on their own (CR LF once), plus one for text after the last.
std::size_t ReferenceLineCount(std::string_view body) {
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') {
      if (i == 0 || body[i - 1] != '\r') ++breaks;
    } else if (body[i] == '\r') {
      ++breaks;
    }
  }
  const bool trailingText = !body.empty() && body.back() != '\r' && body.back() != '\n';
  return breaks + (trailingText ? 1 : 0);
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor;
  using namespace pixharbor::fuzz;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitPageLines(body);

  for (const std::string& line : lines) {
    FUZZ_CHECK_WITH(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos, Escaped(line));
  }

  std::string withoutBreaks;
  for (const char c : body) {
    if (c != '\r' && c != '\n') withoutBreaks += c;
  }
  const std::string joined = JoinPageLines(lines);
  FUZZ_CHECK_WITH(joined == withoutBreaks, Escaped(joined) + ", body without breaks " + Escaped(withoutBreaks));

  FUZZ_CHECK_WITH(lines.size() == ReferenceLineCount(body),
                  std::to_string(lines.size()) + " lines, " + std::to_string(ReferenceLineCount(body)) + " expected");
  FUZZ_CHECK(body.empty() == lines.empty());

  const std::vector<Span> expected = ReferenceLines(body);
  FUZZ_CHECK(lines.size() == expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view want = body.substr(expected[i].begin, expected[i].end - expected[i].begin);
    FUZZ_CHECK_WITH(lines[i] == want,
                    "line " + std::to_string(i) + " " + Escaped(lines[i]) + ", by the rules " + Escaped(want));
  }
  return 0;
}
