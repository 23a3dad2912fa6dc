// The home folder, and a leading "~" in a typed folder name, as shells and
// the desktop's location bar read it.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// The user's home folder: $HOME, or the password database's when HOME is
// unset or empty.  Never ends in "/" unless it is "/".
std::string HomeFolder();

// `text` with a leading "~" or "~/" replaced by `home`: "~" alone is the
// home folder, "~/x" is x in it.  Anything else, "~user" and a "~" further
// in included, comes back unchanged.
std::string ExpandHome(std::string_view text, std::string_view home);
// The same with the user's home folder.
std::string ExpandHome(std::string_view text);

}  // namespace pixharbor
