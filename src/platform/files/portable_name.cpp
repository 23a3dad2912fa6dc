// Names without the characters that exFAT, FAT, NTFS and SMB refuse.
#include "platform/files/portable_name.h"

namespace pixharbor {

namespace {

// Tests and rewrites names by the same two rules, one for a byte anywhere and one for the last, so
// a rewritten name passes the test.
bool Refused(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
  // characters without the cast.
  if (byte < 0x20) return true;
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

bool RefusedAtTheEnd(char c) { return c == '.' || c == ' '; }

}  // namespace

bool HasCharactersSomeRefuse(std::string_view name) {
  for (char c : name) {
    if (Refused(c)) return true;
  }
  return !name.empty() && RefusedAtTheEnd(name.back());
}

std::string PortableFileName(std::string_view name) {
  std::string portable(name);
  for (char& c : portable) {
    if (Refused(c)) c = '_';
  }
  // One replacement is enough: "a.." becomes "a._".
  if (!portable.empty() && RefusedAtTheEnd(portable.back())) portable.back() = '_';
  return portable;
}

}  // namespace pixharbor
