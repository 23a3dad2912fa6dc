// Numbered names: the first of 0001 ... 0100 that names no entry.
#include "download/first_file_available.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "temp_dir.h"

namespace pixharbor {
namespace {

// Checks the search for a free numbered name by filling a new temporary folder with chosen numbers
// and comparing the path handed back. The helper builds the names to plant with four digits, as 7
// and "x.png" give "0007x.png". The same numbers can be planted as files, folders or dangling
// links, since each kind of entry must block its number.
std::string Numbered(int number, const std::string& name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return digits + name;
}

TEST(FirstFileAvailableTest, TakesTheFirstFreeNumber) {
  enum class Kind { File, Folder, DanglingLink };
  struct Case {
    const char* label;
    std::vector<int> taken;
    Kind kind;
    std::string expected;  // name within the folder; empty: none free
  };
  std::vector<int> oneToSix{1, 2, 3, 4, 5, 6};
  std::vector<int> oneToFortyOne;
  std::vector<int> oneToNinetyNine;
  std::vector<int> all;
  // Leaves 42 and 100 as the first free numbers of the two shorter lists; the full list leaves
  // none.
  for (int n = 1; n <= 100; ++n) {
    if (n <= 41) oneToFortyOne.push_back(n);
    if (n <= 99) oneToNinetyNine.push_back(n);
    all.push_back(n);
  }
  const Case cases[] = {
      {"empty folder", {}, Kind::File, "0001x.png"},
      {"a gap is used", {1, 2, 4}, Kind::File, "0003x.png"},
      {"seven", oneToSix, Kind::File, "0007x.png"},
      {"forty-two", oneToFortyOne, Kind::File, "0042x.png"},
      {"one hundred", oneToNinetyNine, Kind::File, "0100x.png"},
      {"all taken", all, Kind::File, ""},
      {"a folder takes a number", {1}, Kind::Folder, "0002x.png"},
      {"a link that leads nowhere takes a number", {1, 2}, Kind::DanglingLink, "0003x.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    for (int n : c.taken) {
      const auto path = dir.Path() / Numbered(n, "x.png");
      switch (c.kind) {
        case Kind::File:
          test::WriteFile(path, "taken");
          break;
        case Kind::Folder:
          std::filesystem::create_directory(path);
          break;
        case Kind::DanglingLink:
          // The target is never created, so a check that follows links would take this number for
          // free.
          std::filesystem::create_symlink(dir.Path() / "nowhere", path);
          break;
      }
    }
    // When no number is free the result is an empty string, not the bare folder, so the folder
    // must not be put in front here.
    const std::string expected = c.expected.empty() ? "" : dir.Folder() + c.expected;
    EXPECT_EQ(FirstFileAvailable(dir.Folder(), "x.png"), expected);
  }
}

TEST(FirstFileAvailableTest, OnlyTheNumberedNameCountsNotTheNameItself) {
  test::TempDir dir;
  test::WriteFile(dir.Path() / "x.png", "the name itself");
  test::WriteFile(dir.Path() / "0001y.png", "another name");
  EXPECT_EQ(FirstFileAvailable(dir.Folder(), "x.png"), dir.Folder() + "0001x.png");
  // An empty name asks for the bare number, and "0001y.png" does not block "0001" because whole
  // names are compared.
  EXPECT_EQ(FirstFileAvailable(dir.Folder(), ""), dir.Folder() + "0001");
}

}  // namespace
}  // namespace pixharbor
