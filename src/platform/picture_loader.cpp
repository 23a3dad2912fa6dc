// The picture test over GdkPixbufLoader.  The file is fed to the loader in
// pieces, so a large file costs the decoded picture and no more, and the
// size the header announces can stop the load before the picture's memory
// is taken.
#include "platform/picture_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace pixharbor {

namespace {

struct LoaderUnref {
  void operator()(GdkPixbufLoader* loader) const noexcept { g_object_unref(loader); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};

struct StrvFree {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t lastDot = name.rfind('.');
  if (lastDot == std::string::npos || lastDot == 0) return {};
  return LowerAscii(std::string_view(name).substr(lastDot + 1));
}

// The gdk-pixbuf format name for a file extension; empty when no decoder
// claims it.
std::string DecoderForExtension(const std::string& extension) {
  if (extension == "jpg" || extension == "jpeg") return "jpeg";
  if (extension == "png") return "png";

  std::string found;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* item = formats; item != nullptr && found.empty(); item = item->next) {
    auto* format = static_cast<GdkPixbufFormat*>(item->data);
    if (gdk_pixbuf_format_is_disabled(format)) continue;
    std::unique_ptr<gchar*, StrvFree> extensions(gdk_pixbuf_format_get_extensions(format));
    for (gchar** e = extensions.get(); e != nullptr && *e != nullptr; ++e) {
      if (LowerAscii(*e) == extension) {
        std::unique_ptr<gchar, decltype(&g_free)> name(gdk_pixbuf_format_get_name(format), &g_free);
        found = name.get();
        break;
      }
    }
  }
  g_slist_free(formats);
  return found;
}

// What the header of a file announces, read by the decoder chosen.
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

// A loader for the decoder that `extension` chooses (any decoder, chosen by
// the content, when it is empty); null when no decoder claims it.
LoaderPtr MakeLoader(const std::string& extension) {
  if (extension.empty()) return LoaderPtr(gdk_pixbuf_loader_new());
  const std::string decoder = DecoderForExtension(extension);
  if (decoder.empty()) return nullptr;
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(decoder.c_str(), &error));
  std::unique_ptr<GError, ErrorFree> owned(error);
  return loader;
}

bool CloseLoader(GdkPixbufLoader* loader) {
  GError* error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  std::unique_ptr<GError, ErrorFree> owned(error);
  return closed;
}

// Feeds the file to the loader until it is done, fails, or `stop` says so.
// False when the file cannot be read or the decoder refuses the data.
template <typename Stop>
bool Feed(const std::string& path, GdkPixbufLoader* loader, Stop stop) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return false;
  std::vector<guchar> buffer(64 * 1024);
  while (!stop()) {
    const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    GError* error = nullptr;
    const bool accepted = gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(got), &error);
    std::unique_ptr<GError, ErrorFree> owned(error);
    if (!accepted) return false;
  }
  return true;
}

// The format name of a loader's decoder; empty when none was chosen.
std::string FormatName(GdkPixbufFormat* format) {
  if (format == nullptr) return {};
  std::unique_ptr<gchar, decltype(&g_free)> name(gdk_pixbuf_format_get_name(format), &g_free);
  return name ? name.get() : "";
}

}  // namespace

bool LoadsAsPicture(const std::string& path, const std::string& nameForDecoder, PixbufPtr* picture) {
  const std::string extension = ExtensionOf(nameForDecoder);

  // First pass: the header alone, so that a picture too large to decode
  // is refused before its memory is taken.
  std::string decoder;
  {
    LoaderPtr probe = MakeLoader(extension);
    if (!probe) return false;
    Header header;
    g_signal_connect(probe.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &header);
    Feed(path, probe.get(), [&header] { return header.seen; });
    decoder = FormatName(gdk_pixbuf_loader_get_format(probe.get()));
    CloseLoader(probe.get());
    if (!header.seen || header.pixels == 0 || header.pixels > kMaxPicturePixels) return false;
  }

  // Second pass: the whole picture.  The file-based decoders read to the
  // end and refuse a picture that is cut short, which the incremental
  // loader would accept half-drawn; they are reached through the content
  // check, so they serve only when the content is what the chosen decoder
  // reads.
  PixbufPtr loaded;
  if (FormatName(gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr)) == decoder) {
    GError* error = nullptr;
    loaded.reset(gdk_pixbuf_new_from_file(path.c_str(), &error));
    std::unique_ptr<GError, ErrorFree> owned(error);
  } else {
    LoaderPtr loader = MakeLoader(extension);
    if (!loader) return false;
    const bool fed = Feed(path, loader.get(), [] { return false; });
    if (CloseLoader(loader.get()) && fed) {
      if (GdkPixbuf* result = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        loaded.reset(GDK_PIXBUF(g_object_ref(result)));
      }
    }
  }
  if (!loaded) return false;
  if (picture != nullptr) *picture = std::move(loaded);
  return true;
}

}  // namespace pixharbor
