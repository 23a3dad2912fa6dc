// Letter case of ASCII only, for the protocol words, extensions and markup
// names the program compares: the same under every locale, and bytes beyond
// ASCII stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

}  // namespace pixharbor
