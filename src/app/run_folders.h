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

// The text the output folder field starts with: `pictures` (the user's
// pictures folder as the desktop names it; null or empty when it names
// none), else `home`; always ending in "/".  Not the program's own folder,
// which a run refuses and which an installed program cannot write to.
std::string StartFolderText(const char* pictures, std::string_view home);

// Why a run does not start, as the mark beside the output folder field
// tells it.  `folder` is spelt as the run took it (ending in "/").
std::string EmptyFolderRefusal();
std::string OwnFolderRefusal(const std::string& folder);
// The folder could not be opened: `makeError` is the error of making it (0
// or EEXIST when it was made or was there already), `openError` that of
// opening it.  The cause is the first that failed.
std::string FolderRefusal(const std::string& folder, int makeError, int openError);

// The output folder field's text as a run takes it: a leading "~" is
// `home` (see ExpandHome), and the text always ends in "/".
std::string OutputFolderOf(std::string_view fieldText, std::string_view home);
// The same with the user's home folder.
std::string OutputFolderOf(std::string_view fieldText);

}  // namespace pixharbor
