// IsFilteredOut: the word filter of the search results.
#include "search/file_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

enum class Mode { And, Or, Both, Neither };

struct Case {
  bool enabled;
  Mode mode;
  std::string filterText;
  std::string candidate;
  bool leftOut;
};

TEST(IsFilteredOutTest, Table) {
  const std::string redCat = "https://h/img/red_cat.jpg";
  const Case cases[] = {
      {false, Mode::Or, "cat", redCat, false},
      {false, Mode::And, "cat", redCat, false},
      {true, Mode::Or, "", redCat, false},
      {true, Mode::And, "", redCat, false},
      {true, Mode::Or, "cat", redCat, true},
      {true, Mode::Or, "cat", "http://h/blue_dog.png", false},
      {true, Mode::Or, "Cat", redCat, false},
      {true, Mode::Or, "cat dog", redCat, true},
      {true, Mode::And, "cat dog", redCat, false},
      {true, Mode::And, "cat dog", "http://h/dog_cat.jpg", true},
      {true, Mode::And, "cat cat", redCat, true},
      {true, Mode::Or, "ca", redCat, false},
      {true, Mode::And, "ca", "http://h/x.png", true},
      {true, Mode::And, "ca dog", redCat, false},
      {true, Mode::And, "cat  dog", "http://h/dog_cat.jpg", true},
      {true, Mode::And, "   ", redCat, true},
      {true, Mode::Or, "   ", redCat, false},
      {true, Mode::Or, "jpg", redCat, true},
      {true, Mode::Or, "http", "https://h/a.png", true},
      {true, Mode::Or, "cat\tdog", redCat, false},
      {true, Mode::And, "cat\tdog", "http://h/cat\tdog.png", true},
      // A word ends at a blank only; one at the very start gives an empty word, one at the end none.
      {true, Mode::And, " cat ", redCat, true},
      {true, Mode::Or, "red_", redCat, true},
      {true, Mode::Or, "t.jp", redCat, true},
      // Significance counts bytes: two letters of which one takes two bytes make a word.
      {true, Mode::Or, "\xC3\xA9t", "http://h/\xC3\xA9t\xC3\xA9.jpg", true},
      {true, Mode::And, "\xC3\xA9t dog", "http://h/\xC3\xA9t\xC3\xA9.jpg", false},
      {true, Mode::Or, "\xC3\xA9", "http://h/\xC3\xA9t\xC3\xA9.jpg", false},
      {true, Mode::And, "\xC3\xA9 ab", "http://h/x.jpg", true},
      // Bytes, not characters: the word matches a byte run inside a longer letter.
      {true, Mode::Or, "\xA9t\xC3", "http://h/\xC3\xA9t\xC3\xA9.jpg", true},
      // Both flags: "and" or "or" leaves it out; no flag lists everything.
      {true, Mode::Both, "cat dog", redCat, true},
      {true, Mode::Both, "ab", redCat, true},
      {true, Mode::Both, "dog cow", redCat, false},
      {true, Mode::Neither, "cat", redCat, false},
      {true, Mode::Neither, "ab", redCat, false},
  };
  for (const Case& c : cases) {
    const bool andMode = c.mode == Mode::And || c.mode == Mode::Both;
    const bool orMode = c.mode == Mode::Or || c.mode == Mode::Both;
    EXPECT_EQ(IsFilteredOut(c.enabled, c.filterText, andMode, orMode, c.candidate), c.leftOut)
        << "enabled " << c.enabled << ", mode " << static_cast<int>(c.mode) << ", words \"" << c.filterText
        << "\", candidate " << c.candidate;
  }
}

}  // namespace
}  // namespace pixharbor::test
