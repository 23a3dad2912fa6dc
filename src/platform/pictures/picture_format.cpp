// The extension rule of the picture test.
#include "platform/pictures/picture_format.h"

#include "text/ascii_case.h"
#include "text/name_extension.h"

namespace pixharbor {

// Reduces a name to a lower-case extension, which FormatOfExtension then maps to a decoder by
// exact match.
std::string DecoderExtension(std::string_view name) {
  return LowerAscii(NameExtension(name));
}

PictureFormat FormatOfExtension(std::string_view extension) {
  // Folds case itself, so an extension that did not come through DecoderExtension, such as "JPEG",
  // still matches.
  const std::string lower = LowerAscii(extension);
  if (lower == "jpg" || lower == "jpeg") return PictureFormat::Jpeg;
  if (lower == "png") return PictureFormat::Png;
  return PictureFormat::None;
}

}  // namespace pixharbor
