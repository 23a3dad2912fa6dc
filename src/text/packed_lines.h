// Lines of bytes packed end to end in one buffer, with the end of each: a
// list of a million short lines costs its bytes plus eight bytes a line,
// not a string object and a heap block for each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

class PackedLines {
 public:
  void Clear();
  void Append(std::string_view line);
  // Room for `bytes` bytes of lines, taken before lines are appended; what
  // is not filled stays untouched address space.
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  std::size_t Count() const { return ends_.size(); }
  // Line `index` (below Count()); the view is valid until the next change.
  std::string_view At(std::size_t index) const;
  std::vector<std::string> ToVector() const;

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace pixharbor
