// The picture test over libjpeg for JPEG files and gdk-pixbuf's PNG
// decoder for PNG files.  The header comes first, so that a picture too
// large to decode is refused before its memory is taken.
#include "platform/pictures/picture_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/files/file_descriptor.h"
#include "platform/files/read_by_path.h"
#include "platform/files/retrying_io.h"
#include "platform/pictures/jpeg_decode.h"
#include "platform/pictures/jpeg_scans.h"
#include "text/picture_format.h"

namespace pixharbor {

namespace {

struct LoaderUnref {
  void operator()(GdkPixbufLoader* loader) const noexcept { g_object_unref(loader); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};

// The format whose signature the file at `fd` begins with.
PictureFormat FormatByContent(int fd) {
  char start[kLongestPictureSignature] = {};
  const ssize_t got = ReadSomeAt(fd, start, sizeof start, 0);
  if (got <= 0) return PictureFormat::None;
  return FormatOfSignature(std::string_view(start, static_cast<std::size_t>(got)));
}

PictureFormat FormatFor(const std::string& nameForDecoder, int fd) {
  const std::string extension = DecoderExtension(nameForDecoder);
  if (extension.empty()) return FormatByContent(fd);
  return FormatOfExtension(extension);
}

// What the header of a file announces, read by the PNG decoder.
struct Header {
  bool seen = false;
  std::uint64_t pixels = 0;
};

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* header = static_cast<Header*>(data);
  header->seen = true;
  header->pixels = static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0));
  // A size of 0 x 0 tells the decoder to stop before it allocates the
  // picture: the header is all this pass wants.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Feeds the file to the loader until its header is seen, the file ends or
// the decoder refuses the data.
void FeedUntilHeader(int fd, GdkPixbufLoader* loader, const Header& header) {
  std::vector<guchar> buffer(16 * 1024);
  while (!header.seen) {
    const ssize_t got = ReadSome(fd, buffer.data(), buffer.size());
    if (got <= 0) return;
    GError* error = nullptr;
    const bool accepted = gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(got), &error);
    std::unique_ptr<GError, ErrorFree> owned(error);
    if (!accepted) return;
  }
}

// The format name gdk-pixbuf's own content check gives the file.
std::string SniffedFormat(const std::string& path) {
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
  if (format == nullptr) return {};
  std::unique_ptr<gchar, decltype(&g_free)> name(gdk_pixbuf_format_get_name(format), &g_free);
  return name ? name.get() : "";
}

PixbufPtr LoadPng(const std::string& path, int fd, const PictureOptions& options) {
  {
    GError* error = nullptr;
    LoaderPtr probe(gdk_pixbuf_loader_new_with_type("png", &error));
    std::unique_ptr<GError, ErrorFree> owned(error);
    if (!probe) return nullptr;
    Header header;
    g_signal_connect(probe.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &header);
    FeedUntilHeader(fd, probe.get(), header);
    GError* closeError = nullptr;
    gdk_pixbuf_loader_close(probe.get(), &closeError);
    std::unique_ptr<GError, ErrorFree> ownedClose(closeError);
    if (!header.seen || header.pixels == 0 || header.pixels > kMaxPicturePixels) return nullptr;
    if (options.beforeDecoding && !options.beforeDecoding(header.pixels)) return nullptr;
  }
  // The whole picture through the file-based PNG decoder, which reads to the
  // end chunk and checks every checksum, where the incremental loader would
  // accept a picture cut short half-drawn.  The PNG decoder has read the
  // header, so the content check that chooses the file-based decoder can
  // only choose the PNG decoder; it is asked all the same.
  if (SniffedFormat(path) != "png") return nullptr;
  GError* error = nullptr;
  PixbufPtr loaded(gdk_pixbuf_new_from_file(path.c_str(), &error));
  std::unique_ptr<GError, ErrorFree> owned(error);
  return loaded;
}

PixbufPtr LoadJpeg(int fd, const PictureOptions& options) {
  const int scans = CountJpegScans(fd, kMaxJpegScans);
  if (scans < 1 || scans > kMaxJpegScans) return nullptr;
  if (::lseek(fd, 0, SEEK_SET) != 0) return nullptr;
  PixbufPtr loaded;
  const bool decoded = DecodeJpeg(
      fd, options.maxPixels,
      [&options](std::uint64_t pixels) {
        if (pixels > kMaxPicturePixels) return false;
        return !options.beforeDecoding || options.beforeDecoding(pixels);
      },
      &loaded);
  if (!decoded) return nullptr;
  return loaded;
}

// `picture` itself while it has at most `maxPixels` pixels, else a copy
// scaled down to fit.  The copy is what the window's hidden picture holder
// keeps, never shown: it takes the nearest pixel, which costs a tenth of a
// filtered copy (1 ms against 11 for a 12 MP photo), and the verdict does
// not depend on it.
PixbufPtr ScaledToAtMost(PixbufPtr picture, std::uint64_t maxPixels) {
  const int width = gdk_pixbuf_get_width(picture.get());
  const int height = gdk_pixbuf_get_height(picture.get());
  const double pixels = static_cast<double>(width) * height;
  if (maxPixels == 0 || pixels <= static_cast<double>(maxPixels)) return picture;
  const double factor = std::sqrt(static_cast<double>(maxPixels) / pixels);
  const int scaledWidth = std::max(1, static_cast<int>(width * factor));
  const int scaledHeight = std::max(1, static_cast<int>(height * factor));
  return PixbufPtr(gdk_pixbuf_scale_simple(picture.get(), scaledWidth, scaledHeight, GDK_INTERP_NEAREST));
}

}  // namespace

bool LoadsAsPicture(const std::string& path, const std::string& nameForDecoder, PixbufPtr* picture,
                    const PictureOptions& options) {
  FileDescriptor file = OpenToRead(path);
  if (file.Get() < 0) return false;
  PixbufPtr loaded;
  switch (FormatFor(nameForDecoder, file.Get())) {
    case PictureFormat::Jpeg:
      loaded = LoadJpeg(file.Get(), options);
      break;
    case PictureFormat::Png:
      loaded = LoadPng(path, file.Get(), options);
      break;
    case PictureFormat::None:
      return false;
  }
  if (!loaded) return false;
  loaded = ScaledToAtMost(std::move(loaded), options.maxPixels);
  if (!loaded) return false;
  if (picture != nullptr) *picture = std::move(loaded);
  return true;
}

}  // namespace pixharbor
