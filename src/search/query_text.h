// The value of the query key of a search request, made from the include and
// exclude words.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// Include words trimmed, blanks as "+"; then "+-word" for every exclude
// word (double quotes, "-" and "+" removed from the words).  Within each
// word every byte other than A-Z a-z 0-9 - . _ ~ is percent-encoded, so
// the words cannot add or cut parameters of the request.
std::string BuildQueryText(std::string_view include, std::string_view exclude);

}  // namespace pixharbor
