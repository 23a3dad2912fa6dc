// The pixels of a drawn picture as one run of bytes, row after row without
// the padding at the end of each row, for comparing two drawings.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstddef>
#include <vector>

namespace pixharbor::test {

inline std::vector<guint8> PixbufRows(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
  std::vector<guint8> pixels;
  if (!picture) return pixels;
  const int rowBytes = picture->get_width() * picture->get_n_channels();
  for (int y = 0; y < picture->get_height(); ++y) {
    const guint8* row = picture->get_pixels() + static_cast<std::ptrdiff_t>(y) * picture->get_rowstride();
    pixels.insert(pixels.end(), row, row + rowBytes);
  }
  return pixels;
}

}  // namespace pixharbor::test
