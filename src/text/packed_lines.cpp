// Packed lines: line i is bytes_[ends_[i - 1], ends_[i]).
#include "text/packed_lines.h"

#include <stdexcept>

namespace pixharbor {

void PackedLines::Clear() {
  // Released, not kept: a list of many megabytes is not held after Clear.
  std::string().swap(bytes_);
  std::vector<std::size_t>().swap(ends_);
}

void PackedLines::Append(std::string_view line) {
  bytes_.append(line);
  ends_.push_back(bytes_.size());
}

std::string_view PackedLines::At(std::size_t index) const {
  if (index >= ends_.size()) throw std::out_of_range("line index");
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

std::vector<std::string> PackedLines::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(ends_.size());
  for (std::size_t i = 0; i < ends_.size(); ++i) lines.emplace_back(At(i));
  return lines;
}

}  // namespace pixharbor
