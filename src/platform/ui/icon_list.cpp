// The window's icon list, loaded from the pictures built into the program,
// with the grey icons of the disabled buttons made from their coloured twins.
#include "platform/ui/icon_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>

// The generated header declares C functions without C linkage guards; GIO
// is included first so that its own C++ parts stay outside the block.
#include <gio/gio.h>
extern "C" {
#include "pixharbor_resources.h"
}

namespace pixharbor {
namespace {

constexpr const char* kResourcePrefix = PIXHARBOR_RESOURCE_PREFIX;

Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& name, int size) {
  // The bundle lives in a static library and registers itself from a
  // constructor; without a reference to one of its symbols the linker would
  // leave it out and every lookup would fail.
  static GResource* const bundle = pixharbor_resources_get_resource();
  (void)bundle;
  // The sizes of the usual densities are rendered at build time; any other
  // is drawn from the SVG drawing.
  const std::string built = kResourcePrefix + name + "-" + std::to_string(size) + ".png";
  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (g_resources_get_info(built.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
    picture = Gdk::Pixbuf::create_from_resource(built);
  } else {
    try {
      picture = Gdk::Pixbuf::create_from_resource(kResourcePrefix + name + ".svg", size, size, false);
    } catch (const Glib::Error&) {
      // Without gdk-pixbuf's SVG loader the larger built-in picture is
      // scaled instead: blurred, but the right size.
      picture = LoadPicture(name, 64)->scale_simple(size, size, Gdk::INTERP_HYPER);
    }
  }
  // The buttons are drawn over the window's background, so every picture
  // needs a transparency channel even if a renderer ever left it out.
  return picture->get_has_alpha() ? picture : picture->add_alpha(false, 0, 0, 0);
}

// Colour icons in icon-list order; the grey ones follow them.
constexpr const char* kColourNames[] = {"clear", "exit", "search", "download"};

struct GreyTwin {
  int grey;
  int colour;
};
constexpr GreyTwin kGreyTwins[] = {
    {kIconDownloadGrey, kIconDownload},
    {kIconClearGrey, kIconClear},
    {kIconSearchGrey, kIconSearch},
};

template <typename Icons>
void FillIcons(Icons& icons, int size) {
  for (int i = 0; i < static_cast<int>(std::size(kColourNames)); ++i) {
    icons[i] = LoadPicture(kColourNames[i], size);
  }
  for (const GreyTwin& twin : kGreyTwins) {
    icons[twin.grey] = IconList::MakeGrey(icons[twin.colour]);
  }
}

}  // namespace

IconList::IconList() { AtSize(32); }

const IconList::Size& IconList::AtSize(int pixels) const {
  // A screen only pays for decoding or drawing the sizes it shows.
  pixels = std::max(1, pixels);
  auto found = sizes_.find(pixels);
  if (found != sizes_.end()) return found->second;
  Size size;
  FillIcons(size.icons, pixels);
  size.folder = LoadPicture("folder", pixels);
  return sizes_.emplace(pixels, std::move(size)).first->second;
}

Glib::RefPtr<Gdk::Pixbuf> IconList::GetAt(int index, int pixels) const {
  if (index < 0 || index >= kIconCount) {
    throw std::out_of_range("icon index " + std::to_string(index) + " is not in the icon list");
  }
  return AtSize(pixels).icons[index];
}

Glib::RefPtr<Gdk::Pixbuf> IconList::Get(int index, int scale) const { return GetAt(index, scale < 2 ? 32 : 64); }

Glib::RefPtr<Gdk::Pixbuf> IconList::ExitPicture(int scale) const { return Get(kIconExit, scale); }

Glib::RefPtr<Gdk::Pixbuf> IconList::FolderPicture(int scale) const { return FolderPictureAt(scale < 2 ? 32 : 64); }

Glib::RefPtr<Gdk::Pixbuf> IconList::FolderPictureAt(int pixels) const { return AtSize(pixels).folder; }

Glib::RefPtr<Gdk::Pixbuf> IconList::ApplicationIcon() { return LoadPicture("pixharbor", 256); }

Glib::RefPtr<Gdk::Pixbuf> IconList::MakeGrey(const Glib::RefPtr<Gdk::Pixbuf>& source) {
  if (!source) {
    return {};
  }
  Glib::RefPtr<Gdk::Pixbuf> grey = source->copy();
  const int width = grey->get_width();
  const int height = grey->get_height();
  const int channels = grey->get_n_channels();
  const int rowstride = grey->get_rowstride();
  std::uint8_t* pixels = grey->get_pixels();
  for (int y = 0; y < height; ++y) {
    // Only width * channels bytes of a row are pixels; the last row of a
    // picture may end right after them, before the full rowstride.
    std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    for (int x = 0; x < width; ++x, p += channels) {
      // ITU-R BT.601 weights, in thousandths, rounded to the nearest level.
      const unsigned luminance = (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u;
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(luminance);
    }
  }
  return grey;
}

}  // namespace pixharbor
