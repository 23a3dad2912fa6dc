// The extension rule of the picture test.
#include "platform/pictures/picture_format.h"

#include "text/ascii_case.h"

namespace pixharbor {

std::string DecoderExtension(std::string_view name) {
  const std::size_t lastDot = name.rfind('.');
  if (lastDot == std::string_view::npos || lastDot == 0) return {};
  return LowerAscii(name.substr(lastDot + 1));
}

PictureFormat FormatOfExtension(std::string_view extension) {
  const std::string lower = LowerAscii(extension);
  if (lower == "jpg" || lower == "jpeg") return PictureFormat::Jpeg;
  if (lower == "png") return PictureFormat::Png;
  return PictureFormat::None;
}

}  // namespace pixharbor
