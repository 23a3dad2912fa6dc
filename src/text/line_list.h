// A list of byte lines with the value of a std::vector<std::string> and
// the cost of one PackedLines: copies share the bytes until one of them is
// changed, which then takes a copy of its own.  The window's found
// addresses and the list that shows them are one such list, held twice.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/packed_lines.h"

namespace pixharbor {

class LineList {
 public:
  LineList() = default;
  LineList(const std::vector<std::string>& lines);  // NOLINT(google-explicit-constructor): a list's value
  LineList(std::initializer_list<std::string_view> lines);

  std::size_t size() const { return lines_ ? lines_->Count() : 0; }
  bool empty() const { return size() == 0; }
  // Line `index`; the view is valid until this list is changed (a change
  // of another copy leaves it as it is).  Throws std::out_of_range for an
  // index of size() or above.
  std::string_view operator[](std::size_t index) const;
  std::string_view at(std::size_t index) const { return (*this)[index]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  void clear() { lines_.reset(); }
  void push_back(std::string_view line);
  void emplace_back(std::string_view line) { push_back(line); }
  // Room for lines of `bytes` bytes in all (PackedLines::Reserve).
  void reserve(std::size_t bytes) { Own().Reserve(bytes); }

  std::vector<std::string> ToVector() const;

  // PackedLines' names, for code that reads either.
  std::size_t Count() const { return size(); }
  std::string_view At(std::size_t index) const { return (*this)[index]; }

  class const_iterator {
   public:
    const_iterator(const LineList* list, std::size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const LineList* list_;
    std::size_t index_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  // The bytes this list may change: its own, copied first while shared.
  PackedLines& Own();

  std::shared_ptr<PackedLines> lines_;
};

bool operator==(const LineList& list, const std::vector<std::string>& lines);
bool operator==(const LineList& a, const LineList& b);
std::ostream& operator<<(std::ostream& out, const LineList& list);

}  // namespace pixharbor
