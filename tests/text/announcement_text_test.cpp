// The texts a screen reader speaks when a search or a run ends.
#include "text/announcement_text.h"

#include <gtest/gtest.h>

namespace pixharbor {
namespace {

// Only a count of exactly 1 drops the plural ending; 0 takes it just as 2 does. The last row also
// pins that 1000000 is written without digit grouping.
TEST(FoundAddressesText, CountsInTheSingularForOneOnly) {
  const struct {
    std::size_t found;
    const char* text;
  } cases[] = {
      {0, "0 addresses found"},
      {1, "1 address found"},
      {2, "2 addresses found"},
      {12, "12 addresses found"},
      {1000000, "1000000 addresses found"},
  };
  for (const auto& c : cases) EXPECT_EQ(FoundAddressesText(c.found), c.text) << c.found;
}

// A count of zero is still spoken, so a run without failures ends in "0 failed" instead of
// dropping that half.
TEST(RunEndText, GivesBothCountsAlways) {
  const struct {
    std::size_t saved, failed;
    const char* text;
  } cases[] = {
      {10, 2, "10 saved, 2 failed"},
      {1, 0, "1 saved, 0 failed"},
      {0, 1, "0 saved, 1 failed"},
      {0, 0, "0 saved, 0 failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunEndText(c.saved, c.failed), c.text);
}

}  // namespace
}  // namespace pixharbor
