// The folders a download run works with: the program's own, which it
// refuses, and the output folder as it reads it from its field.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// The folder of `executablePath` as the path up to and including its last
// "/": "/opt/p/bin/pixharbor" gives "/opt/p/bin/", "/pixharbor" gives "/".  A path without "/" (the
// executable could not be found) gives the empty text, which no output
// folder equals.
std::string OwnFolderOf(std::string_view executablePath);
// The folder of the running program's executable, as above.
std::string OwnFolder();

// The output folder field's text as a run takes it: a leading "~" is
// `home` (see ExpandHome), and the text always ends in "/".
std::string OutputFolderOf(std::string_view fieldText, std::string_view home);
// The same with the user's home folder.
std::string OutputFolderOf(std::string_view fieldText);

}  // namespace pixharbor
