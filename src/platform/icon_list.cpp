// The window's icon list, loaded from the pictures built into the program,
// with the grey icons of the disabled buttons made from their coloured twins.
#include "platform/icon_list.h"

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

constexpr const char* kResourcePrefix = "/io/github/corvanti/Pixharbor/icons/";

Glib::RefPtr<Gdk::Pixbuf> LoadPicture(const std::string& name, int size) {
  // The bundle lives in a static library and registers itself from a
  // constructor; without a reference to one of its symbols the linker would
  // leave it out and every lookup would fail.
  static GResource* const bundle = pixharbor_resources_get_resource();
  (void)bundle;
  auto picture = Gdk::Pixbuf::create_from_resource(kResourcePrefix + name + "-" + std::to_string(size) + ".png");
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

IconList::IconList() {
  FillIcons(icons1_, 32);
  folder1_ = LoadPicture("folder", 32);
}

void IconList::LoadScale2() const {
  // Only a screen of scale 2 needs these; ordinary screens never pay for
  // decoding them.
  if (folder2_) return;
  FillIcons(icons2_, 64);
  folder2_ = LoadPicture("folder", 64);
}

Glib::RefPtr<Gdk::Pixbuf> IconList::Get(int index, int scale) const {
  if (index < 0 || index >= kIconCount) {
    throw std::out_of_range("icon index " + std::to_string(index) + " is not in the icon list");
  }
  if (scale < 2) return icons1_[index];
  LoadScale2();
  return icons2_[index];
}

Glib::RefPtr<Gdk::Pixbuf> IconList::ExitPicture(int scale) const { return Get(kIconExit, scale); }

Glib::RefPtr<Gdk::Pixbuf> IconList::FolderPicture(int scale) const {
  if (scale < 2) return folder1_;
  LoadScale2();
  return folder2_;
}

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
