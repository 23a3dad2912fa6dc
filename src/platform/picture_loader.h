// Loading a file as a picture with gdk-pixbuf, the decoder chosen by the
// extension of a name, as the saved-picture test needs it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pixharbor {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
// Owns one reference; gtkmm takes it over with Glib::wrap(ptr.release()).
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Pictures with more pixels than this count as no picture: decoding them
// would need over a gigabyte, and no search option asks for such sizes.
inline constexpr std::uint64_t kMaxPicturePixels = 256'000'000;

// True when the file at `path` decodes in full.  The decoder is chosen by
// the extension of `nameForDecoder` (the text after its last ".", unless
// that "." is the first character; case is ignored): "jpg" and "jpeg" take
// the JPEG decoder, "png" the PNG decoder, any other extension the decoder
// that claims it.  A name without an extension is judged by the content.
//
// False when the file cannot be read, the extension has no decoder, the
// content does not decode with the decoder chosen, or the picture's header
// gives more than kMaxPicturePixels pixels (refused before any pixel is
// decoded).  On success `*picture`, when given, receives the picture; on
// failure it keeps what it held.
bool LoadsAsPicture(const std::string& path, const std::string& nameForDecoder, PixbufPtr* picture = nullptr);

}  // namespace pixharbor
