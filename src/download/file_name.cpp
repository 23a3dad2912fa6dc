// Naming rules of a saved picture.  Lengths count bytes of the UTF-8 text.
#include "download/file_name.h"

#include <algorithm>

#include "text/name_extension.h"
#include "text/utf8.h"

namespace pixharbor {

namespace {

bool EndsInDot(std::string_view text) { return !text.empty() && text.back() == '.'; }

}  // namespace

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
  return text.substr(0, Utf8Cut(text, maxBytes));
}

std::string FileNameFromAddress(std::string_view address) {
  const std::size_t lastSeparator = address.find_last_of("/\\");
  if (lastSeparator == std::string_view::npos) return std::string(address);
  return std::string(address.substr(lastSeparator + 1));
}

std::string FileExtension(std::string_view fileName) { return std::string(NameExtension(fileName)); }

std::string ShortenFileName(std::string_view fileName, std::string_view extension) {
  if (fileName.size() < kMaxFileNameBytes) return std::string(fileName);
  // An extension too long to keep beside any name: the name alone, cut.
  if (extension.size() + 1 >= kMaxFileNameBytes) return std::string(Utf8Prefix(fileName, kMaxFileNameBytes));

  // The cut name is followed by "." and the extension, so this much of the
  // name can stay.
  const std::size_t room = kMaxFileNameBytes - 1 - extension.size();
  // A cut just after a word separator reads best.  The separators are ASCII
  // and so never part of a longer UTF-8 character.
  const std::string_view inReach = fileName.substr(0, room);
  const std::size_t separator = inReach.find_last_of("_-.");
  std::string shortened;
  if (separator != std::string_view::npos) {
    shortened = std::string(inReach.substr(0, separator + 1));
  } else if (extension.empty()) {
    // Nothing to keep behind the name: it may use the whole length.
    return std::string(Utf8Prefix(fileName, kMaxFileNameBytes));
  } else {
    shortened = std::string(Utf8Prefix(fileName, room));
  }
  shortened += '.';
  shortened += extension;
  return shortened;
}

std::string RetrySaveName(std::string_view fileName, std::string_view extension) {
  std::string name(fileName);
  std::replace(name.begin(), name.end(), ' ', '-');

  const std::size_t roomWithoutDot = kMaxFileNameBytes - std::min(extension.size(), kMaxFileNameBytes);
  std::string result(Utf8Prefix(name, roomWithoutDot));
  if (!EndsInDot(result)) {
    // A "." must go in between, which costs one more byte of the name.
    result = std::string(Utf8Prefix(name, roomWithoutDot == 0 ? 0 : roomWithoutDot - 1));
    if (!EndsInDot(result)) result += '.';
  }
  result += extension;
  return result;
}

}  // namespace pixharbor
