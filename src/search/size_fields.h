// The exact-size fields of a search: whether they allow the search, and the
// width and height that go into the request.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace pixharbor {

// False when both texts are empty once trimmed, when neither is a number,
// or when either holds "." or ","; true otherwise.
bool CheckSizeFields(std::string_view width, std::string_view height);

// The integer conversion error: its message is the offending text in double
// quotes followed by " is an invalid integer".
class IntegerConversionError : public std::runtime_error {
 public:
  explicit IntegerConversionError(std::string_view text);
};

struct SizePair {
  std::string width;
  std::string height;
  bool operator==(const SizePair&) const = default;
};
struct BothZero {
  bool operator==(const BothZero&) const = default;
};

// Width and height as decimal integer texts, filled in from each other when
// one is not a number or is 0; BothZero when both are 0.  Takes the trimmed
// field texts that CheckSizeFields accepted.  Throws IntegerConversionError
// for a text that is a number but not a 32-bit integer (2e3, inf, an
// out-of-range value); the width is converted first.
std::variant<SizePair, BothZero> NormalizeSize(std::string_view width, std::string_view height);

}  // namespace pixharbor
