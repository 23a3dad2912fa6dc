// The picture formats the picture test decodes, in one table: the
// extensions that choose each one's decoder, the signature its files begin
// with and the name the user reads for it.  The picture test, the look at
// a body that failed it and the words of that failure all read this table,
// so a format is added here and in the picture test's decoders, and
// nowhere else.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pixharbor {

// A format of the table, and with it the decoder the picture test runs.
enum class PictureFormat { None, Jpeg, Png };

struct PictureFormatRow {
  PictureFormat format;
  // As the user reads it: "JPEG".
  std::string_view name;
  // The extensions that choose the format's decoder, in lower case and
  // without their dot, the usual one first; an empty one is none.
  std::array<std::string_view, 2> extensions;
  // The bytes every file of the format begins with.
  std::string_view signature;
};

inline constexpr PictureFormatRow kPictureFormats[] = {
    {PictureFormat::Jpeg, "JPEG", {"jpg", "jpeg"}, std::string_view("\xFF\xD8\xFF", 3)},
    {PictureFormat::Png, "PNG", {"png", ""}, std::string_view("\x89PNG\r\n\x1A\n", 8)},
};

// The length of the longest signature: how many first bytes tell every
// format of the table apart.
inline constexpr std::size_t kLongestPictureSignature = [] {
  std::size_t longest = 0;
  for (const PictureFormatRow& row : kPictureFormats) longest = std::max(longest, row.signature.size());
  return longest;
}();

// The extension of `name` as the decoder sees it: the text after its last
// ".", unless that "." is the first character (".png" has none), in ASCII
// lower case.  Empty when there is none.
std::string DecoderExtension(std::string_view name);

// The format whose row lists `extension` (without its dot; case is
// ignored): "jpg" and "jpeg" JPEG, "png" PNG; None for any other, the empty
// one included.
PictureFormat FormatOfExtension(std::string_view extension);

// The format whose signature `head` begins with; None when it begins with
// none of them (a head shorter than a signature does not begin with it).
PictureFormat FormatOfSignature(std::string_view head);

// The format's name as the user reads it ("JPEG"); empty for None.
std::string_view PictureFormatName(PictureFormat format);

}  // namespace pixharbor
