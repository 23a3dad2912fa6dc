// The picture test inside this process: a file is a picture when it decodes
// in full as a JPEG or a PNG, the decoder chosen by the extension of a name.
// The program runs it in a worker process (picture_worker.h); this is what
// the worker runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/pictures/picture_pixbuf.h"

namespace pixharbor {

// Pictures with more pixels than this count as no picture: decoding them
// would need over a gigabyte, and no search option asks for such sizes.
inline constexpr std::uint64_t kMaxPicturePixels = 256'000'000;

struct PictureOptions {
  // When > 0, a picture of more pixels comes back scaled down to at most
  // this many, its proportions kept; the test itself is the same.
  std::uint64_t maxPixels = 0;
  // Called once with the pixel count the header announces, before any pixel
  // is decoded; returning false ends the test as no picture.
  std::function<bool(std::uint64_t pixels)> beforeDecoding;
};

// True when the file at `path` decodes in full.  The decoder is chosen by
// the extension of `nameForDecoder` (the text after its last ".", unless
// that "." is the first character; case is ignored): "jpg" and "jpeg" take
// the JPEG decoder, "png" the PNG decoder.  A name without an extension is
// judged by the content's signature among JPEG and PNG only.  Every other
// extension is no picture: no other decoder ever sees the bytes.
//
// False when the file cannot be read, the extension is another one, the
// content does not decode with the decoder chosen, or the picture's header
// gives more than kMaxPicturePixels pixels (refused before any pixel is
// decoded).  A JPEG is also refused when it has more than kMaxJpegScans
// scans (counted before decoding) or when its data ends before its last
// row; one that lacks only its end marker is a picture.  A PNG must have
// sound checksums and its end chunk.  On success `*picture`, when given,
// receives the picture; on failure it keeps what it held.
bool LoadsAsPicture(const std::string& path, const std::string& nameForDecoder, PixbufPtr* picture = nullptr,
                    const PictureOptions& options = {});

}  // namespace pixharbor
