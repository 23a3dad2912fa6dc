#include "page_scan_reference.h"

namespace pixharbor::test {
namespace {

// True when the bytes at 1-based position p are `marker`; fewer bytes than
// the marker's length never match.
bool BytesAtAre(std::string_view text, std::size_t p, std::string_view marker) {
  if (p - 1 + marker.size() > text.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (text[p - 1 + i] != marker[i]) return false;
  }
  return true;
}

bool IsBreaker(char c) { return c == '<' || c == '>' || c == ';' || c == '=' || c == ','; }

}  // namespace

std::vector<std::string_view> ReferenceScan(std::string_view text) {
  std::vector<std::string_view> candidates;
  const std::size_t length = text.size();
  bool inside = false;
  std::size_t start = 0;
  std::size_t p = 1;
  // The body runs once even for an empty text, so each test checks the bounds itself.
  do {
    if (BytesAtAre(text, p, "https://")) {
      inside = true;
      start = p;
    } else if (BytesAtAre(text, p, "http://")) {
      inside = true;
      start = p;
    } else if (p <= length && IsBreaker(text[p - 1])) {
      inside = false;
    } else if (BytesAtAre(text, p, ".jpg") || BytesAtAre(text, p, ".png")) {
      if (inside) {
        candidates.push_back(text.substr(start - 1, p + 3 - start + 1));
        inside = false;
      }
    }
    p = p + 1;
  } while (p < length);
  return candidates;
}

}  // namespace pixharbor::test
