// Trimming as the whole program does it: every byte of code 0 to 32 is
// removed from both ends of a text; nothing inside changes.
#pragma once

#include <string_view>

namespace pixharbor {

constexpr bool IsTrimmedByte(char c) { return static_cast<unsigned char>(c) <= 32; }

constexpr std::string_view TrimText(std::string_view text) {
  while (!text.empty() && IsTrimmedByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmedByte(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace pixharbor
