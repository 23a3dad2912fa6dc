// The request address of a search.
#include "search/search_url.h"

namespace pixharbor {

// Builds the request address by appending the query and then the tail of the chosen option. The
// texts go in byte for byte, so the query must already be encoded, as BuildQueryText leaves it.
// With ExactSize, width 800 and height 600 give "tbs=isz:ex,iszw:800,iszh:600"; Icon and Any have
// fixed tails and ignore all three size texts.
std::string BuildSearchUrl(SizeOption option, std::string_view query, std::string_view width, std::string_view height,
                           std::string_view threshold) {
  std::string url = "https://";
  url += SearchHost();
  url += "/search?q=";
  url += query;
  switch (option) {
    case SizeOption::ExactSize:
      url += "&biw=1920&bih=911&tbs=isz:ex,iszw:";
      url += width;
      url += ",iszh:";
      url += height;
      url += "&tbm=isch&source=lnt";
      break;
    case SizeOption::LargerThan:
      url += "&tbm=isch&source=lnt&tbs=isz:lt,islt:";
      url += threshold;
      url += "&sa=X&ved=0ahUKEwjJu8P5_oXiAhWK5OAKHabcAicQpwUIIA&biw=1920&bih=911&dpr=1";
      break;
    case SizeOption::Icon:
      url += "&tbm=isch&source=lnt&tbs=isz:i&sa=X&ved=0ahUKEwiI9eyxiobiAhUwAGMBHYpdBqMQpwUIIA&biw=1920&bih=911&dpr=1";
      break;
    case SizeOption::Any:
      url += "&source=lnms&tbm=isch&sa=X&ved=0ahUKEwi8lIqhtYfiAhVuo4sKHeSjA9UQ_AUIDigB&biw=1920&bih=911";
      break;
  }
  return url;
}

}  // namespace pixharbor
