// Tests of the folder part of a path, by its text.
#include "platform/files/path_folder.h"

#include <gtest/gtest.h>

namespace pixharbor::test {
namespace {

TEST(FolderOf, IsThePathUpToItsLastSlashWithoutIt) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"a/b/c", "a/b"},    {"/usr/bin/pixharbor", "/usr/bin"},
      {"name", "."},       {"", "."},
      {"/pixharbor", "/"}, {"/", "/"},
      {"a/", "a"},         {"a//b", "a/"},
      {"./x", "."},        {"../x/y", "../x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
  }
}

}  // namespace
}  // namespace pixharbor::test
