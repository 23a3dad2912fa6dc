// The folder part of a path, by its text alone.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// `path` up to its last "/", without that "/": "a/b/c" gives "a/b", "/c"
// gives "/", and a path without "/" gives "." (the current folder).  Only
// the text counts: no link is followed and "." or ".." are not resolved.
inline std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace pixharbor
