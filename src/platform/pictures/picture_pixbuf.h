// Ownership of a gdk-pixbuf picture.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace pixharbor {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
// Owns one reference; gtkmm takes it over with Glib::wrap(ptr.release()).
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

}  // namespace pixharbor
