// The first free numbered name for a file in a folder.
#pragma once

#include <string>

namespace pixharbor {

// folder + "0001" + name ... folder + "0100" + name: the first of these
// that names no entry; empty when all 100 are taken.
std::string FirstFileAvailable(const std::string& folder, const std::string& fileName);

class OpenFolder;
// The same in the open `folder`, each name tested relative to it; the
// candidate is spelt from the folder's Prefix().
std::string FirstFileAvailable(const OpenFolder& folder, const std::string& fileName);

// Of "0001" + name ... "0100" + name in `folder`, the first that is a file
// (not a link) holding exactly the bytes of the open file `fd`: the file an
// earlier run saved under a number.  Its name within the folder, or empty.
std::string NumberedNameHolding(const OpenFolder& folder, const std::string& fileName, int fd);

}  // namespace pixharbor
