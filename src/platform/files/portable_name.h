// File names that every file system takes: exFAT, FAT, NTFS and SMB refuse
// some characters that Linux file systems allow.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// True when `name` holds a character that some file system refuses in a
// name: " * : < > ? \ | or a control character, or when it ends in a "."
// or a blank.
bool HasCharactersSomeRefuse(std::string_view name);

// `name` with each of those characters replaced by "_" (and a final "." or
// blank too); every other byte, UTF-8 sequences included, stays.
std::string PortableFileName(std::string_view name);

}  // namespace pixharbor
