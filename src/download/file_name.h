// The file name a picture is saved under, derived from its address, and the
// name of the retry save.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pixharbor {

// Longest file name, in bytes, that Linux file systems take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The part of `address` after its last "/" or "\" (all of it when it has
// neither), unchanged: no percent-decoding, query text stays.
std::string FileNameFromAddress(std::string_view address);

// The extension of `fileName` (text/name_extension.h), as the saved name's
// own text.
std::string FileExtension(std::string_view fileName);

// A name shorter than kMaxFileNameBytes stays as it is.  A name of that
// length or more is cut so that it still ends in "." and `extension` and
// fits in kMaxFileNameBytes: the cut falls just after the last "_", "-" or
// "." in reach, or else as late as fits; never inside a UTF-8 character.
std::string ShortenFileName(std::string_view fileName, std::string_view extension);

// The name of the retry save: blanks become "-", the name is cut (never
// inside a UTF-8 character) so that the whole result fits in
// kMaxFileNameBytes, a "." is appended unless the cut name ends in one, then
// `extension` ("my photo.png" gives "my-photo.png.png").
std::string RetrySaveName(std::string_view fileName, std::string_view extension);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end
// inside a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace pixharbor
