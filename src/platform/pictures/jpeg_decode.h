// JPEG pictures decoded with libjpeg itself, which reports what gdk-pixbuf's
// JPEG loader hides: data that ends before the last row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/pictures/picture_pixbuf.h"

namespace pixharbor {

// Decodes the JPEG file open at `fd` from its current offset.  False when
// the data does not decode, when it ends before the last row is decoded, or
// when `beforeDecoding`, called with the pixel count of the header, says
// no.  A file whose rows are all there and only its end marker is missing
// decodes.  With `keepPixels` > 0 the decoder may scale the picture's sides
// down to as few as an eighth, in eighths, while it keeps at least that many
// pixels (the cheap reduction libjpeg does within the decoding, which still
// decodes all of the data); otherwise it is whole.
bool DecodeJpeg(int fd, std::uint64_t keepPixels, const std::function<bool(std::uint64_t pixels)>& beforeDecoding,
                PixbufPtr* picture);

}  // namespace pixharbor
