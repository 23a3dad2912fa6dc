// The search host of the fuzz builds: a fixed name, since no request is
// ever sent from them.
#include "search/search_url.h"

namespace pixharbor {

std::string_view SearchHost() { return "images.search.example"; }

}  // namespace pixharbor
