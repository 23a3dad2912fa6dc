// The shared line list: one PackedLines behind every copy until a change.
#include "text/line_list.h"

#include <ostream>
#include <stdexcept>

namespace pixharbor {

// An empty vector never reaches Own, so lines_ stays null, the same state as a default-made or
// cleared list.
LineList::LineList(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) push_back(line);
}

LineList::LineList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

std::string_view LineList::operator[](std::size_t index) const {
  // Without storage there are no lines, so every index is out of range; At makes the same check
  // once storage exists.
  if (!lines_) throw std::out_of_range("line index");
  return lines_->At(index);
}

// Every change goes through here first. A shared PackedLines is copied and this list moves to the
// copy, so the other holders keep their lines and their views stay valid.
PackedLines& LineList::Own() {
  if (!lines_) {
    lines_ = std::make_shared<PackedLines>();
  } else if (lines_.use_count() > 1) {
    lines_ = std::make_shared<PackedLines>(*lines_);
  }
  return *lines_;
}

void LineList::push_back(std::string_view line) { Own().Append(line); }

std::vector<std::string> LineList::ToVector() const { return lines_ ? lines_->ToVector() : std::vector<std::string>(); }

bool operator==(const LineList& list, const std::vector<std::string>& lines) {
  // Equal sizes keep each index below valid for both sides.
  if (list.size() != lines.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (list[i] != lines[i]) return false;
  }
  return true;
}

bool operator==(const LineList& a, const LineList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const LineList& list) {
  // An empty list prints as { }, two lines as { "a", "b" }.
  out << "{";
  for (std::size_t i = 0; i < list.size(); ++i) out << (i == 0 ? " \"" : ", \"") << list[i] << "\"";
  return out << " }";
}

}  // namespace pixharbor
