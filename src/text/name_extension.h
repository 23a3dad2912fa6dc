// The extension of a file name, as the whole program reads it: the text
// after the name's last ".", unless that "." is its first character (".png"
// is a name without an extension).  The saved file's name, the decoder's
// choice and the failure marks all cut it this way.
#pragma once

#include <string_view>

namespace pixharbor {

constexpr std::string_view NameExtension(std::string_view name) {
  const std::size_t lastDot = name.rfind('.');
  if (lastDot == std::string_view::npos || lastDot == 0) return {};
  return name.substr(lastDot + 1);
}

}  // namespace pixharbor
