// The request address of a search.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

enum class SizeOption { ExactSize, LargerThan, Icon, Any };

// Host (optionally host:port) of the image search service, fixed when the
// program is built.
std::string_view SearchHost();

// "https://" + SearchHost() + "/search?q=" + query + the option's tail.
// Width and height are used by ExactSize only, the threshold by LargerThan
// only.
std::string BuildSearchUrl(SizeOption option, std::string_view query, std::string_view width, std::string_view height,
                           std::string_view threshold);

}  // namespace pixharbor
