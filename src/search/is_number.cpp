// Whether a text reads as a floating-point number in the program's number
// format.
#include "search/is_number.h"

#include "text/ascii_case.h"
#include "text/text_trim.h"

namespace pixharbor {
namespace {

constexpr std::size_t kMaxNumberBytes = 255;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsSign(char c) { return c == '+' || c == '-'; }

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(text[i]) != lowerWord[i]) return false;
  }
  return true;
}

// Digits with at most one "." (possibly no digit at all), then optionally
// E or e with at least one byte after it: an optional sign and digits only.
// So "." and "e5" count while "1e" and "E" do not.
bool IsMantissaAndExponent(std::string_view rest) {
  std::size_t i = 0;
  bool seenPoint = false;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsDigit(c)) continue;
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    break;
  }
  if (i == rest.size()) return true;
  if (rest[i] != 'E' && rest[i] != 'e') return false;
  std::string_view exponent = rest.substr(i + 1);
  if (exponent.empty()) return false;
  if (IsSign(exponent.front())) exponent.remove_prefix(1);
  for (const char c : exponent) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

bool IsNumber(std::string_view text) {
  // The thousands separator is refused anywhere, even outside the trimmed part.
  if (text.find(',') != std::string_view::npos) return false;
  std::string_view number = TrimText(text);
  if (number.size() > kMaxNumberBytes) return false;
  if (!number.empty() && IsSign(number.front())) number.remove_prefix(1);
  if (number.empty()) return false;
  if (EqualsIgnoringAsciiCase(number, "inf") || EqualsIgnoringAsciiCase(number, "nan")) return true;
  return IsMantissaAndExponent(number);
}

}  // namespace pixharbor
