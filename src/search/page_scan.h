// Scanning result page text for picture addresses: from "http://" or
// "https://" up to the first ".jpg" or ".png", broken off by any of
// < > ; = , .  Bytes only; no HTML or URL parsing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

// Calls `onCandidate(candidate)` for every complete candidate in page
// order, as cut (untrimmed).  Candidates point into `page`.
template <typename OnCandidate>
void ScanPageText(std::string_view page, OnCandidate&& onCandidate);

// Every candidate of the page, in order.
std::vector<std::string> ScanPageText(std::string_view page);

namespace detail {
// Position of the next byte at or after `from` that can matter to the scan
// inside an address ('h', '.', or a breaker), or page.size() when there is
// none.
std::size_t NextInterestingByte(std::string_view page, std::size_t from);

// Position of the next "http://" or "https://" at or after `from`, or
// page.size() when there is none.  Outside an address nothing else can
// change the scan, and on real pages these are far apart.
std::size_t NextStartMarker(std::string_view page, std::size_t from);

inline bool IsStartMarkerAt(std::string_view page, std::size_t p) {
  const std::string_view rest = page.substr(p);
  return rest.starts_with("https://") || rest.starts_with("http://");
}
}  // namespace detail

template <typename OnCandidate>
void ScanPageText(std::string_view page, OnCandidate&& onCandidate) {
  // The walk visits every position but the last (a marker is at least 4
  // bytes, so nothing can begin there) and keeps a flag for being inside an
  // address.  Outside, only a start marker matters; inside, only 'h' (a new
  // start marker moves the start), '.' (an end marker) and the breakers.  So
  // each state jumps straight to the next byte that can change it.
  const std::size_t size = page.size();
  std::size_t p = 0;
  while (true) {
    p = detail::NextStartMarker(page, p);
    if (p >= size) return;
    std::size_t start = p;
    for (p = detail::NextInterestingByte(page, p + 1); p + 1 < size; p = detail::NextInterestingByte(page, p + 1)) {
      const char c = page[p];
      if (c == 'h') {
        if (detail::IsStartMarkerAt(page, p)) start = p;
      } else if (c == '.') {
        const std::string_view rest = page.substr(p);
        if (rest.starts_with(".jpg") || rest.starts_with(".png")) {
          onCandidate(page.substr(start, p + 4 - start));
          break;
        }
      } else {
        break;  // one of the breakers
      }
    }
    if (p + 1 >= size) return;
    ++p;
  }
}

}  // namespace pixharbor
