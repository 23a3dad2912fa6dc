// BuildSearchUrl: the four forms of the request address.
#include "search/search_url.h"

#include <gtest/gtest.h>

#include <string>

namespace pixharbor::test {
namespace {

TEST(BuildSearchUrlTest, Table) {
  struct Case {
    SizeOption option;
    std::string query;
    std::string width;
    std::string height;
    std::string threshold;
    std::string expected;
  };
  // The test build's search host is the local server, on the port the build
  // was configured with.
  const std::string base = "https://127.0.0.1:" + std::to_string(PIXHARBOR_TEST_SEARCH_PORT);
  const Case cases[] = {
      {SizeOption::Icon, "red+car+-cat", "1920", "1080", "",
       base + "/search?q=red+car+-cat&tbm=isch&source=lnt&tbs=isz:i&sa=X"
              "&ved=0ahUKEwiI9eyxiobiAhUwAGMBHYpdBqMQpwUIIA&biw=1920&bih=911&dpr=1"},
      {SizeOption::Any, "red", "1920", "1080", "4mp",
       base + "/search?q=red&source=lnms&tbm=isch&sa=X"
              "&ved=0ahUKEwi8lIqhtYfiAhVuo4sKHeSjA9UQ_AUIDigB&biw=1920&bih=911"},
      {SizeOption::LargerThan, "red", "1920", "1080", "4mp",
       base + "/search?q=red&tbm=isch&source=lnt&tbs=isz:lt,islt:4mp&sa=X"
              "&ved=0ahUKEwjJu8P5_oXiAhWK5OAKHabcAicQpwUIIA&biw=1920&bih=911&dpr=1"},
      // With no item chosen the threshold is empty and "islt:" runs straight into "&sa=X".
      {SizeOption::LargerThan, "red", "", "", "",
       base + "/search?q=red&tbm=isch&source=lnt&tbs=isz:lt,islt:&sa=X"
              "&ved=0ahUKEwjJu8P5_oXiAhWK5OAKHabcAicQpwUIIA&biw=1920&bih=911&dpr=1"},
      {SizeOption::ExactSize, "red", "600", "600", "4mp",
       base + "/search?q=red&biw=1920&bih=911&tbs=isz:ex,iszw:600,iszh:600&tbm=isch&source=lnt"},
      {SizeOption::ExactSize, "", "800", "-5", "",
       base + "/search?q=&biw=1920&bih=911&tbs=isz:ex,iszw:800,iszh:-5&tbm=isch&source=lnt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildSearchUrl(c.option, c.query, c.width, c.height, c.threshold), c.expected);
  }
}

}  // namespace
}  // namespace pixharbor::test
