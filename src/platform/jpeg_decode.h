// JPEG pictures decoded with libjpeg itself, which reports what gdk-pixbuf's
// JPEG loader hides: data that ends before the last row, and scans beyond
// any real encoder's count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/picture_pixbuf.h"

namespace pixharbor {

// A progressive file with more scans than this is no picture: every scan
// costs a pass over all coefficients, and real encoders write a dozen or
// two (libjpeg's own progression writes 10 for colour).
inline constexpr int kMaxJpegScans = 200;

// The start-of-scan markers of the JPEG file open at `fd`, counted by a walk
// over its markers from its current offset, without decoding; the walk
// stops early once the count passes `stopAfter`.  -1 when the file does not
// begin with a JPEG start marker or cannot be read.
int CountJpegScans(int fd, int stopAfter);

// Decodes the JPEG file open at `fd` from its current offset.  False when
// the data does not decode, when it ends before the last row is decoded, or
// when `beforeDecoding`, called with the pixel count of the header, says
// no.  A file whose rows are all there and only its end marker is missing
// decodes.  With `keepPixels` > 0 the decoder may halve the picture's sides
// up to three times while it keeps at least that many pixels (the cheap
// reduction libjpeg does within the decoding); otherwise it is whole.
bool DecodeJpeg(int fd, std::uint64_t keepPixels, const std::function<bool(std::uint64_t pixels)>& beforeDecoding,
                PixbufPtr* picture);

}  // namespace pixharbor
