// Whether two spellings name one folder.
#pragma once

#include <string>

namespace pixharbor {

// True when `a` and `b` both name an existing folder and it is the same one
// (same device and inode), however they are spelt: "./" and "//" segments,
// "..", symbolic links and paths relative to the current folder all count.
// A folder that does not exist is nobody's.
bool SameFolder(const std::string& a, const std::string& b);

class OpenFolder;
// True when the open `folder` is the folder `b` names.
bool SameFolder(const OpenFolder& folder, const std::string& b);

}  // namespace pixharbor
