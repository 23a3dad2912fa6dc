// Fuzz target: the text rules every other room reads outside bytes with:
// the UTF-8 decoder and its cuts, the cleaner, percent encoding and the
// page view's row index.
//
// Input: byte 0 gives the row width (1 to 80 cells) and byte 1 the byte
// count of a cut (0 to 255); the rest is the text, as is.  The decoder is
// held to the table of well-formed UTF-8 sequences, written out here on its
// own; the cleaner, the encodings and the index to what follows from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/display_text.h"
#include "text/percent_encoding.h"
#include "text/row_index.h"
#include "text/utf8.h"

namespace pixharbor::fuzz {
namespace {

// A character by the table of well-formed sequences: its length (0 when
// none begins at `at`) and its code point.
struct Character {
  std::size_t length;
  char32_t code;
};

Character CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  std::uint8_t secondLow = 0x80, secondHigh = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead - 0xC0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead - 0xE0;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead - 0xF0;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {0, 0};
  }
  if (at + length > text.size() || byte(at + 1) < secondLow || byte(at + 1) > secondHigh) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(at + i) < 0x80 || byte(at + i) > 0xBF)) return {0, 0};
    code = code * 64 + (byte(at + i) - 0x80);
  }
  return {length, code};
}

// The starts of the units of `text` as decoding walks it: a character, or
// one byte that is none, then the text's end.
std::vector<std::size_t> UnitStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const Character c = CharacterAt(text, i);
    i += c.length == 0 ? 1 : c.length;
  }
  starts.push_back(text.size());
  return starts;
}

void CheckDecoder(std::string_view text) {
  const std::vector<std::size_t> starts = UnitStarts(text);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::size_t at = starts[k];
    const Character want = CharacterAt(text, at);
    const Utf8Unit got = DecodeUtf8(text, at);
    const std::string where = "at byte " + std::to_string(at) + " of " + Escaped(text);
    FUZZ_CHECK_WITH(got.valid == (want.length != 0), where);
    FUZZ_CHECK_WITH(static_cast<std::size_t>(got.bytes) == (want.length == 0 ? 1 : want.length), where);
    FUZZ_CHECK_WITH(got.code == (want.length == 0 ? U'\uFFFD' : want.code), where);
    FUZZ_CHECK_WITH(PreviousUtf8Unit(text, starts[k + 1]) == at, where);
  }
}

void CheckCut(std::string_view text, std::size_t maxBytes) {
  const std::size_t cut = Utf8Cut(text, maxBytes);
  const std::string what = "cut " + std::to_string(cut) + " for " + std::to_string(maxBytes) + " of " + Escaped(text);
  if (text.size() <= maxBytes) {
    FUZZ_CHECK_WITH(cut == text.size(), what);
    return;
  }
  FUZZ_CHECK_WITH(cut <= maxBytes && cut + 3 >= maxBytes, what);
  // No character is cut in two.
  for (std::size_t at : UnitStarts(text)) {
    const Character c = CharacterAt(text, std::min(at, text.size() - 1));
    if (at < cut && c.length > 1) FUZZ_CHECK_WITH(at + c.length <= cut, what);
  }
}

// The text as the cleaner must make it: each character kept but NUL, each
// other unit U+FFFD.
std::string CleanedByTheRules(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = CharacterAt(text, i);
    if (c.length == 0 || c.code == 0) {
      out += kReplacementCharacter;
      ++i;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  return out;
}

void CheckCleaner(std::string_view text) {
  const std::string shown = DisplayText(text);
  FUZZ_CHECK_WITH(shown == CleanedByTheRules(text), Escaped(shown) + " for " + Escaped(text));
  FUZZ_CHECK(IsDisplayText(shown));
  FUZZ_CHECK(IsDisplayText(text) == (shown == text));
  for (std::size_t limit : {std::size_t{0}, std::size_t{7}, text.size() / 2, kShownBytes}) {
    const std::string row = ShownText(text, limit);
    FUZZ_CHECK_WITH(IsDisplayText(row), Escaped(row) + " for " + Escaped(text));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckPercentEncoding(std::string_view text) {
  for (const PercentKeep keep : {PercentKeep::Unreserved, PercentKeep::Printable}) {
    const std::string encoded = PercentEncoded(text, keep);
    const std::string what = Escaped(encoded) + " for " + Escaped(text);
    // Read back byte by byte: each byte as it is or as "%XX" in upper-case
    // hex, and only bytes it keeps as they are standing alone.
    std::size_t at = 0;
    for (const char c : text) {
      FUZZ_CHECK_WITH(at < encoded.size(), what);
      if (KeepsAsIs(keep, c)) {
        FUZZ_CHECK_WITH(encoded[at] == c, what);
        at += 1;
        continue;
      }
      FUZZ_CHECK_WITH(at + 3 <= encoded.size() && encoded[at] == '%', what);
      const int high = HexValue(encoded[at + 1]), low = HexValue(encoded[at + 2]);
      FUZZ_CHECK_WITH(high >= 0 && low >= 0 && high * 16 + low == static_cast<unsigned char>(c), what);
      at += 3;
    }
    FUZZ_CHECK_WITH(at == encoded.size(), what);
    for (const char c : encoded) FUZZ_CHECK_WITH(c > 0x20 && c < 0x7F, what);
  }
  FUZZ_CHECK(KeepsAsIs(PercentKeep::Printable, '%') && !KeepsAsIs(PercentKeep::Unreserved, '%'));
}

void CheckRowIndex(std::string_view text, int columns) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  RowIndex index;
  for (const std::string& line : lines) index.Append(line);
  index.SetColumnsPerRow(columns);
  FUZZ_CHECK(index.LineCount() == lines.size());

  // Each line's rows follow one another over its bytes, at unit starts.
  std::uint64_t units = 0;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const std::vector<std::size_t> starts = UnitStarts(lines[line]);
    units += starts.size() - 1;
    const std::uint64_t first = index.FirstRowOf(line);
    FUZZ_CHECK(index.RowsOf(line) >= 1 && first + index.RowsOf(line) == index.FirstRowOf(line + 1));
    std::size_t end = 0;
    for (std::uint64_t row = first; row < first + index.RowsOf(line); ++row) {
      const PageRow r = index.RowAt(row);
      const std::string what =
          "row " + std::to_string(row) + " of " + Escaped(lines[line]) + " at " + std::to_string(columns) + " cells";
      FUZZ_CHECK_WITH(r.line == line && r.begin == end && r.end >= r.begin, what);
      FUZZ_CHECK_WITH(std::binary_search(starts.begin(), starts.end(), r.end), what);
      FUZZ_CHECK_WITH(r.lastOfLine == (row + 1 == first + index.RowsOf(line)), what);
      FUZZ_CHECK_WITH(r.cells <= static_cast<std::uint64_t>(columns) + 1, what);
      FUZZ_CHECK_WITH(IsDisplayText(r.shown), what);
      FUZZ_CHECK_WITH(index.LineOfRow(row) == line && index.RowStart(row) == (TextPos{line, r.begin}), what);
      end = r.end;
    }
    FUZZ_CHECK(end == lines[line].size());
    // Each unit start is a character of the page, and back.
    for (const std::size_t byte : starts) {
      const TextPos pos{line, byte};
      FUZZ_CHECK_WITH(index.PosOfChar(index.CharOf(pos)) == pos,
                      "byte " + std::to_string(byte) + " of " + Escaped(lines[line]));
    }
  }
  FUZZ_CHECK(index.CharacterCount() == units + lines.size() - 1);
  const std::string shown = index.TextBetween(0, index.CharacterCount());
  FUZZ_CHECK_WITH(IsDisplayText(shown), Escaped(shown));
  FUZZ_CHECK(index.BytesBetween({0, 0}, {lines.size() - 1, lines.back().size()}) == text);
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor::fuzz;
  if (size < 2) return 0;
  const int columns = 1 + data[0] % 80;
  const std::size_t cutAt = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  CheckDecoder(text);
  CheckCut(text, cutAt);
  CheckCleaner(text);
  CheckPercentEncoding(text);
  CheckRowIndex(text, columns);
  return 0;
}
