// Fuzz target: the result page scan with the word filter.
//
// Input: byte 0 holds the filter controls (bit 0 enabled, bit 1 "and",
// bit 2 "or"); the bytes up to the first LF after it are the filter text
// (the filter box is one line); the rest is the page text.  With no LF the
// filter text is empty and everything after byte 0 is page text.
//
// The fast scan is held to a plain byte-by-byte walk of the rules, position
// 1 to L-1 with the tests in their order, and the filter to a plain count of
// the words; every listed address is checked for the form the rules promise.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "page_scan_reference.h"
#include "search/file_filter.h"
#include "search/page_scan.h"
#include "text/text_trim.h"

namespace pixharbor::fuzz {
namespace {

struct FilterControls {
  bool enabled = false;
  bool andMode = false;
  bool orMode = false;
  std::string_view text;
};

bool IsBreaker(char c) { return c == '<' || c == '>' || c == ';' || c == '=' || c == ','; }

// The library's substring search stands in here: what is checked is how
// the words are cut and counted, and a naive search would make pages with
// hundreds of filter words too slow to fuzz.
bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The filter decision as the rules state it: words cut at every space (an
// empty stretch before a space is a word, the stretch after the last space
// only when it is not empty), words of 3 bytes or more count, "and" first.
bool ReferenceIsFilteredOut(const FilterControls& filter, std::string_view candidate) {
  if (!filter.enabled) return false;
  if (filter.text.empty()) return false;
  std::vector<std::string_view> words;
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i < filter.text.size(); ++i) {
    if (filter.text[i] == ' ') {
      words.push_back(filter.text.substr(wordStart, i - wordStart));
      wordStart = i + 1;
    }
  }
  if (wordStart < filter.text.size()) words.push_back(filter.text.substr(wordStart));
  std::size_t significant = 0;
  std::size_t found = 0;
  for (const std::string_view word : words) {
    if (word.size() < 3) continue;
    ++significant;
    if (Contains(candidate, word)) ++found;
  }
  if (filter.andMode && found == significant) return true;
  if (filter.orMode && found >= 1) return true;
  return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What every listed address must look like, whatever the page.
void CheckAddressForm(std::string_view address, std::string_view page) {
  FUZZ_CHECK_WITH(StartsWith(address, "http://") || StartsWith(address, "https://"), Escaped(address));
  FUZZ_CHECK_WITH(EndsWith(address, ".jpg") || EndsWith(address, ".png"), Escaped(address));
  for (const char c : address) FUZZ_CHECK_WITH(!IsBreaker(c), Escaped(address));
  FUZZ_CHECK_WITH(!Contains(address.substr(1), "http://") && !Contains(address.substr(1), "https://"),
                  Escaped(address));
  FUZZ_CHECK_WITH(Contains(page, address), Escaped(address));
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor;
  using namespace pixharbor::fuzz;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FilterControls filter;
  filter.enabled = (data[0] & 1) != 0;
  filter.andMode = (data[0] & 2) != 0;
  filter.orMode = (data[0] & 4) != 0;
  std::string_view page = input.substr(1);
  if (const std::size_t lineEnd = page.find('\n'); lineEnd != std::string_view::npos) {
    filter.text = page.substr(0, lineEnd);
    page.remove_prefix(lineEnd + 1);
  }

  std::vector<std::string_view> candidates;
  ScanPageText(page, [&](std::string_view candidate) { candidates.push_back(candidate); });
  const std::vector<std::string_view> expected = test::ReferenceScan(page);

  FUZZ_CHECK_WITH(candidates.size() == expected.size(), "page " + Escaped(page) + ": " +
                                                            std::to_string(candidates.size()) + " candidates, " +
                                                            std::to_string(expected.size()) + " by the rules");
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The same bytes at the same place of the page, not just equal text.
    FUZZ_CHECK_WITH(
        candidates[i].data() == expected[i].data() && candidates[i].size() == expected[i].size(),
        "candidate " + std::to_string(i) + " " + Escaped(candidates[i]) + ", by the rules " + Escaped(expected[i]));
  }

  const std::vector<std::string> asList = ScanPageText(page);
  FUZZ_CHECK(asList.size() == candidates.size());
  for (std::size_t i = 0; i < asList.size(); ++i) FUZZ_CHECK(asList[i] == candidates[i]);

  // Listing as the search does it: the filter sees the untrimmed candidate,
  // the list gets it trimmed.
  for (const std::string_view candidate : candidates) {
    const bool filteredOut = IsFilteredOut(filter.enabled, filter.text, filter.andMode, filter.orMode, candidate);
    FUZZ_CHECK_WITH(filteredOut == ReferenceIsFilteredOut(filter, candidate),
                    "filter " + Escaped(filter.text) + " on " + Escaped(candidate));
    if (filteredOut) continue;
    const std::string_view address = TrimText(candidate);
    FUZZ_CHECK_WITH(address == candidate, Escaped(candidate));
    CheckAddressForm(address, page);
  }

  // The filter is defined for any candidate text, so it is also held to the
  // rules on the start of the page text, which need not look like an address.
  const std::string_view anyText = page.substr(0, 512);
  FUZZ_CHECK_WITH(IsFilteredOut(filter.enabled, filter.text, filter.andMode, filter.orMode, anyText) ==
                      ReferenceIsFilteredOut(filter, anyText),
                  "filter " + Escaped(filter.text) + " on the page");
  return 0;
}
