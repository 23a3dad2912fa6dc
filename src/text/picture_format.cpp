// The lookups in the table of picture formats.
#include "text/picture_format.h"

#include "text/ascii_case.h"
#include "text/name_extension.h"

namespace pixharbor {

// "Photo.JPG" gives "jpg".
std::string DecoderExtension(std::string_view name) { return LowerAscii(NameExtension(name)); }

PictureFormat FormatOfExtension(std::string_view extension) {
  const std::string lower = LowerAscii(extension);
  // The PNG row fills its unused second extension with an empty text, so a name without an
  // extension would otherwise match PNG.
  if (lower.empty()) return PictureFormat::None;
  for (const PictureFormatRow& row : kPictureFormats)
    for (std::string_view own : row.extensions)
      if (own == lower) return row.format;
  return PictureFormat::None;
}

PictureFormat FormatOfSignature(std::string_view head) {
  // substr stops at the end of `head`, so a head of two bytes compares unequal to a longer
  // signature instead of being read past its end.
  for (const PictureFormatRow& row : kPictureFormats)
    if (head.substr(0, row.signature.size()) == row.signature) return row.format;
  return PictureFormat::None;
}

std::string_view PictureFormatName(PictureFormat format) {
  for (const PictureFormatRow& row : kPictureFormats)
    if (row.format == format) return row.name;
  // None has no row in the table and ends up here.
  return {};
}

}  // namespace pixharbor
