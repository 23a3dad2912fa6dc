// Scanning result page text for picture addresses.  Result pages run to
// megabytes of script and markup in which only a few bytes can start, end
// or break an address, so the scan skips to those bytes 16 at a time.
#include "search/page_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pixharbor {
namespace detail {
namespace {

constexpr bool IsInterestingByte(char c) {
  return c == 'h' || c == '.' || c == '<' || c == '>' || c == ';' || c == '=' || c == ',';
}

std::size_t NextInterestingByteScalar(const char* data, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i < size; ++i) {
    if (IsInterestingByte(data[i])) return i;
  }
  return size;
}

#if defined(__SSE2__)
// A mask with 0xFF in every lane that holds 'h', '.' or a breaker.  The
// breakers ; < = > are the consecutive codes 0x3B..0x3E and are caught by
// one range test; "," (0x2C) and "." (0x2E) are the only codes that become
// 0x2E when bit 1 is set.
inline __m128i InterestingLanes(__m128i bytes) {
  const __m128i fromSemicolon = _mm_sub_epi8(bytes, _mm_set1_epi8(';'));
  const __m128i breaker = _mm_cmpeq_epi8(_mm_min_epu8(fromSemicolon, _mm_set1_epi8(3)), fromSemicolon);
  const __m128i commaOrPoint = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('.'));
  const __m128i letterH = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('h'));
  return _mm_or_si128(_mm_or_si128(breaker, commaOrPoint), letterH);
}
#endif

}  // namespace

std::size_t NextInterestingByte(std::string_view page, std::size_t from) {
  const char* const data = page.data();
  const std::size_t size = page.size();
  if (from >= size) return size;
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(InterestingLanes(bytes)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  return NextInterestingByteScalar(data, i, size);
}

std::size_t NextStartMarker(std::string_view page, std::size_t from) {
  const char* const data = page.data();
  const std::size_t size = page.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // Both markers begin "http": lanes with 'h' here and 'p' three bytes on
  // are rare in page text ("help", "heap"), and only those are looked at.
  const __m128i letterH = _mm_set1_epi8('h');
  const __m128i letterP = _mm_set1_epi8('p');
  for (; i + 3 + 32 <= size; i += 32) {
    const __m128i first0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i first1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
    const __m128i fourth0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 3));
    const __m128i fourth1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 19));
    const unsigned low = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first0, letterH), _mm_cmpeq_epi8(fourth0, letterP))));
    const unsigned high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first1, letterH), _mm_cmpeq_epi8(fourth1, letterP))));
    for (unsigned mask = low | (high << 16); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (IsStartMarkerAt(page, at)) return at;
    }
  }
#endif
  for (; i + 7 <= size; ++i) {
    if (data[i] == 'h' && IsStartMarkerAt(page, i)) return i;
  }
  return size;
}

}  // namespace detail

std::vector<std::string> ScanPageText(std::string_view page) {
  std::vector<std::string> candidates;
  ScanPageText(page, [&candidates](std::string_view candidate) { candidates.emplace_back(candidate); });
  return candidates;
}

}  // namespace pixharbor
