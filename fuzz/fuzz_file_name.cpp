// Fuzz target: the file name of a saved picture, from its address, and the
// shortening and retry names that keep it within what Linux file systems
// take.
//
// Input: bytes 0 and 1 give a byte count for the UTF-8 prefix (little-
// endian, taken modulo the address length + 2); the rest is the address.
// The name is derived as the download derives it (name, extension,
// shortened name, retry name), and each step is held to its rules: no path
// separator in a name, 255 bytes at most, the extension kept where it fits,
// the cut at a word separator in reach or else as late as fits, and never
// inside a UTF-8 character that the address holds whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/file_name.h"
#include "fuzz_check.h"

namespace pixharbor::fuzz {
namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `at` (shortest form,
// no surrogate, at most U+10FFFF), or 0 when none begins there.
std::size_t CharacterLengthAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t secondLow = 0x80, secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < secondLow || byte(at + 1) > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(at + i))) return 0;
  }
  return length;
}

// True when a cut after `cut` bytes falls inside a whole character.
bool SplitsCharacter(std::string_view text, std::size_t cut) {
  for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
    const std::size_t start = cut - back;
    if (start < text.size() && CharacterLengthAt(text, start) > back) return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterLengthAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The largest character boundary of valid UTF-8 text at or below maxBytes.
std::size_t LongestWholePrefix(std::string_view text, std::size_t maxBytes) {
  std::size_t boundary = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = i + CharacterLengthAt(text, i);
    if (next > maxBytes) break;
    boundary = i = next;
  }
  return boundary;
}

bool IsPrefixOf(std::string_view prefix, std::string_view text) {
  return prefix.size() <= text.size() && text.substr(0, prefix.size()) == prefix;
}

bool IsWordSeparator(char c) { return c == '_' || c == '-' || c == '.'; }

void CheckUtf8Prefix(std::string_view text, std::size_t maxBytes) {
  const std::string_view prefix = Utf8Prefix(text, maxBytes);
  const std::string where = Escaped(text) + " to " + std::to_string(maxBytes) + ": " + std::to_string(prefix.size());
  FUZZ_CHECK_WITH(prefix.data() == text.data() && prefix.size() <= text.size(), where);
  if (text.size() <= maxBytes) {
    FUZZ_CHECK_WITH(prefix.size() == text.size(), where);
    return;
  }
  // A character has at most four bytes, so no more than three are given up.
  FUZZ_CHECK_WITH(prefix.size() <= maxBytes && prefix.size() + 3 >= maxBytes, where);
  FUZZ_CHECK_WITH(!SplitsCharacter(text, prefix.size()), where);
  if (IsValidUtf8(text)) FUZZ_CHECK_WITH(prefix.size() == LongestWholePrefix(text, maxBytes), where);
}

// The name part of a shortened or retry name: a prefix of `from`, cut where
// no character breaks.
void CheckNamePart(std::string_view part, std::string_view from, const std::string& where) {
  FUZZ_CHECK_WITH(IsPrefixOf(part, from), where);
  FUZZ_CHECK_WITH(!SplitsCharacter(from, part.size()), where);
}

void CheckShortened(std::string_view name, std::string_view extension, std::string_view shortened) {
  const std::string where = Escaped(name) + " (" + Escaped(extension) + "): " + Escaped(shortened);
  if (name.size() < kMaxFileNameBytes) {
    FUZZ_CHECK_WITH(shortened == name, where);
    return;
  }
  FUZZ_CHECK_WITH(shortened.size() <= kMaxFileNameBytes, where);
  if (extension.size() + 1 >= kMaxFileNameBytes) {
    // No room for the extension beside any name: the name alone, cut.
    CheckNamePart(shortened, name, where);
    FUZZ_CHECK_WITH(shortened.size() + 3 >= kMaxFileNameBytes, where);
    return;
  }

  const std::size_t room = kMaxFileNameBytes - 1 - extension.size();
  std::size_t lastSeparator = std::string_view::npos;
  for (std::size_t i = 0; i < room; ++i) {
    if (IsWordSeparator(name[i])) lastSeparator = i;
  }
  if (lastSeparator != std::string_view::npos) {
    FUZZ_CHECK_WITH(shortened == std::string(name.substr(0, lastSeparator + 1)) + "." + std::string(extension), where);
    return;
  }
  if (extension.empty()) {
    // Nothing to keep behind the name, which then takes the whole length.
    CheckNamePart(shortened, name, where);
    FUZZ_CHECK_WITH(shortened.size() + 3 >= kMaxFileNameBytes, where);
    return;
  }
  const std::string ending = "." + std::string(extension);
  FUZZ_CHECK_WITH(shortened.ends_with(ending), where);
  const std::string_view part = shortened.substr(0, shortened.size() - ending.size());
  CheckNamePart(part, name, where);
  FUZZ_CHECK_WITH(part.size() + 3 >= room, where);
}

void CheckRetryName(std::string_view name, std::string_view extension, std::string_view retry) {
  const std::string where = Escaped(name) + " (" + Escaped(extension) + "): " + Escaped(retry);
  std::string blanked(name);
  for (char& c : blanked) {
    if (c == ' ') c = '-';
  }
  FUZZ_CHECK_WITH(retry.ends_with(extension), where);
  const std::string_view withDot = retry.substr(0, retry.size() - extension.size());
  FUZZ_CHECK_WITH(withDot.ends_with('.'), where);
  if (extension.size() >= kMaxFileNameBytes) {
    // A "." and such an extension cannot fit; the download refuses the name.
    FUZZ_CHECK_WITH(retry.size() > kMaxFileNameBytes, where);
    return;
  }
  FUZZ_CHECK_WITH(retry.size() <= kMaxFileNameBytes, where);

  // The "." is the name's own when the cut name ends in one.
  const std::string_view part = IsPrefixOf(withDot, blanked) ? withDot : withDot.substr(0, withDot.size() - 1);
  CheckNamePart(part, blanked, where);
  const std::string whole = blanked.ends_with('.') ? blanked : blanked + ".";
  if (whole.size() + extension.size() <= kMaxFileNameBytes) {
    FUZZ_CHECK_WITH(withDot == whole, where);
  } else {
    // Cut as late as fits, give or take a character and the ".".
    FUZZ_CHECK_WITH(part.size() + 4 + extension.size() >= kMaxFileNameBytes, where);
  }
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor;
  using namespace pixharbor::fuzz;
  if (size < 2) return 0;
  const std::string_view address(reinterpret_cast<const char*>(data) + 2, size - 2);
  CheckUtf8Prefix(address, (data[0] | (data[1] << 8)) % (address.size() + 2));

  const std::string name = FileNameFromAddress(address);
  FUZZ_CHECK_WITH(name.find_first_of("/\\") == std::string::npos, Escaped(name));
  FUZZ_CHECK_WITH(address.ends_with(name), Escaped(name));
  const std::size_t nameStart = address.size() - name.size();
  FUZZ_CHECK_WITH(nameStart == 0 ? address.find_first_of("/\\") == std::string_view::npos
                                 : address[nameStart - 1] == '/' || address[nameStart - 1] == '\\',
                  Escaped(address) + ": " + Escaped(name));

  const std::string extension = FileExtension(name);
  const std::size_t lastDot = name.rfind('.');
  if (lastDot == std::string::npos || lastDot == 0) {
    FUZZ_CHECK_WITH(extension.empty(), Escaped(name) + ": " + Escaped(extension));
  } else {
    FUZZ_CHECK_WITH(extension == name.substr(lastDot + 1), Escaped(name) + ": " + Escaped(extension));
  }

  const std::string shortened = ShortenFileName(name, extension);
  CheckShortened(name, extension, shortened);
  FUZZ_CHECK_WITH(shortened.find_first_of("/\\") == std::string::npos, Escaped(shortened));

  const std::string retry = RetrySaveName(shortened, extension);
  CheckRetryName(shortened, extension, retry);
  FUZZ_CHECK_WITH(retry.find_first_of("/\\") == std::string::npos, Escaped(retry));
  return 0;
}
