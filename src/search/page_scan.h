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
// ('h', '.', or a breaker), or page.size() when there is none.
std::size_t NextInterestingByte(std::string_view page, std::size_t from);
}  // namespace detail

template <typename OnCandidate>
void ScanPageText(std::string_view page, OnCandidate&& onCandidate) {
  // Positions here are 0-based; the last byte is never a place where a
  // marker can begin (markers are at least 4 bytes), so p < size-1 is the
  // same walk as visiting positions 1 to L-1.
  const std::size_t size = page.size();
  bool inside = false;
  std::size_t start = 0;
  for (std::size_t p = detail::NextInterestingByte(page, 0); p + 1 < size;
       p = detail::NextInterestingByte(page, p + 1)) {
    const char c = page[p];
    const std::string_view rest = page.substr(p);
    if (c == 'h') {
      if (rest.starts_with("https://") || rest.starts_with("http://")) {
        inside = true;
        start = p;
      }
    } else if (c == '.') {
      if (inside && (rest.starts_with(".jpg") || rest.starts_with(".png"))) {
        onCandidate(page.substr(start, p + 4 - start));
        inside = false;
      }
    } else {
      inside = false;  // one of the breakers
    }
  }
}

}  // namespace pixharbor
