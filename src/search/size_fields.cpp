// The exact-size fields of a search.
#include "search/size_fields.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "search/is_number.h"
#include "text/text_trim.h"

namespace pixharbor {
namespace {

bool Holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// An optional sign and decimal digits only, within the signed 32-bit range.
// Everything else, including the exponent and inf / nan forms that IsNumber
// accepts, has no integer value.
std::optional<std::int32_t> ToInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a magnitude so that -2147483648 fits; leading zeros may
  // make the text long without making the value large.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t ConvertOrThrow(std::string_view text) {
  const std::optional<std::int32_t> value = ToInt32(text);
  if (!value) throw IntegerConversionError(text);
  return *value;
}

}  // namespace

bool CheckSizeFields(std::string_view width, std::string_view height) {
  if (TrimText(width).empty() && TrimText(height).empty()) return false;
  if (!IsNumber(width) && !IsNumber(height)) return false;
  if (Holds(width, '.') || Holds(height, '.')) return false;
  if (Holds(width, ',') || Holds(height, ',')) return false;
  return true;
}

IntegerConversionError::IntegerConversionError(std::string_view text)
    : std::runtime_error("\"" + std::string(text) + "\" is an invalid integer") {}

std::variant<SizePair, BothZero> NormalizeSize(std::string_view width, std::string_view height) {
  const bool widthIsNumber = IsNumber(width);
  const bool heightIsNumber = IsNumber(height);
  if (!widthIsNumber && heightIsNumber) {
    width = height;
  } else if (widthIsNumber && !heightIsNumber) {
    height = width;
  }
  std::int32_t w = ConvertOrThrow(width);
  std::int32_t h = ConvertOrThrow(height);
  if (w == 0 && h == 0) return BothZero{};
  if (w == 0) {
    w = h;
  } else if (h == 0) {
    h = w;
  }
  return SizePair{std::to_string(w), std::to_string(h)};
}

}  // namespace pixharbor
