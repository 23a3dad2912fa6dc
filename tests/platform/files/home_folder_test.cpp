// The home folder and a leading "~" in a folder name.
#include "platform/files/home_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pixharbor {
namespace {

// The tilde counts only as the first character and only when alone or before a slash, so "~ann/x"
// stays as it is. With "/" as home, "~/x" becomes "/x", without a doubled slash.
TEST(ExpandHome, ReplacesALeadingTildeOnly) {
  struct Case {
    const char* text;
    const char* home;
    const char* expected;
  };
  for (const Case& c :
       {Case{"~", "/home/ann", "/home/ann"}, Case{"~/", "/home/ann", "/home/ann/"},
        Case{"~/Pictures/cats", "/home/ann", "/home/ann/Pictures/cats"}, Case{"~/", "/", "/"}, Case{"~/x", "/", "/x"},
        Case{"~ann/x", "/home/ann", "~ann/x"}, Case{"/tmp/~/x", "/home/ann", "/tmp/~/x"},
        Case{" ~/x", "/home/ann", " ~/x"}, Case{"", "/home/ann", ""}, Case{"x~", "/home/ann", "x~"}})
    EXPECT_EQ(ExpandHome(c.text, c.home), c.expected) << c.text << " in " << c.home;
}

TEST(HomeFolder, IsHomeWithoutAFinalSlash) {
  const char* saved = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string old = saved != nullptr ? saved : "";
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(HomeFolder(), "/home/ann");
  EXPECT_EQ(ExpandHome("~/x"), "/home/ann/x");
  // The root keeps its slash, as removing it would leave an empty name.
  setenv("HOME", "/", 1);
  EXPECT_EQ(HomeFolder(), "/");
  // Without HOME, the password database's.
  unsetenv("HOME");
  EXPECT_FALSE(HomeFolder().empty());
  if (saved != nullptr) setenv("HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace pixharbor
