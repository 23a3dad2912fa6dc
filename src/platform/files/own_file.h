// The hidden files of ours: their names, their exclusive creation under a
// random name, and the lock a program holds on them while it uses them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files/file_descriptor.h"

namespace pixharbor {

// Whether `name` is ".pixharbor-" + 6 letters or digits + `suffix`.  A name
// alone proves nothing: a user's file may have it.
bool IsOwnFileName(std::string_view name, std::string_view suffix);

// Creates a file ".pixharbor-XXXXXX" + `suffix` in `folder`, exclusively,
// with the permission bits `mode`, and takes its lock; its descriptor (the
// name in `*name`), or none with errno set.  `before`, when given, is told
// each name just before its creation is tried.
FileDescriptor CreateOwnFile(int folder, const char* suffix, std::string* name,
                             const std::function<void(const std::string&)>& before = {}, int mode = 0666);

// As CreateOwnFile, but the file is made without a name, locked and given
// its first bytes by `fill` (false, with errno set, when it cannot), and
// only then named: no other program sees it unlocked or unfilled.  Where
// the folder takes no unnamed file, CreateOwnFile then `fill`.
FileDescriptor CreateWholeOwnFile(int folder, const char* suffix, std::string* name,
                                  const std::function<bool(int fd)>& fill, int mode = 0666);

// Opens and locks the file `name` in `folder` when it is a regular file of
// this user that no program holds and the name still leads to the file
// locked; the open file, or none.  The lock is held until it is closed, so
// that a program that has just made a file of that name finds it gone and
// makes another.
FileDescriptor LockAbandonedOwnFile(int folder, const char* name);

}  // namespace pixharbor
