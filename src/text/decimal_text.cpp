#include "text/decimal_text.h"

#include <charconv>

namespace pixharbor {

std::string DecimalText(double value) {
  // std::to_chars never reads the locale.  The largest finite double in
  // plain notation takes 309 digits, a sign and a point.
  char digits[330];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return std::string(digits, end);
}

}  // namespace pixharbor
