// The window's icon list: the seven 32 x 32 button pictures.  Icons 4, 5
// and 6 are made from icons 3, 0 and 2 by turning their colours to grey
// with the same transparency.  Each icon exists at any size in pixels,
// drawn from its vector drawing at that size: 32 x 32 on an ordinary screen,
// 64 x 64 at scale 2, 40 x 40 at a font resolution of 120 dpi, and so on.
#pragma once

#include <gdkmm/pixbuf.h>

#include <array>
#include <map>

namespace pixharbor {

// Icon indices of the window's icon list.
enum IconIndex : int {
  kIconClear = 0,
  kIconExit = 1,
  kIconSearch = 2,
  kIconDownload = 3,
  kIconDownloadGrey = 4,
  kIconClearGrey = 5,
  kIconSearchGrey = 6,
  kIconCount = 7,
};

class IconList {
 public:
  // Loads the icons from the program's embedded resources.  The pictures
  // are built into the program, so a failure to load one is a broken build:
  // it throws the Glib::Error of the loader.
  IconList();

  // The icon at `index` for a screen scale factor (1, or 2 and above):
  // 32 x 32 at scale 1, 64 x 64 at scale 2.  The icon list keeps ownership;
  // callers copy a picture before changing it.  Throws std::out_of_range
  // for an index outside 0 to kIconCount - 1.
  Glib::RefPtr<Gdk::Pixbuf> Get(int index, int scale = 1) const;
  // The icon at `index`, `pixels` x `pixels` (at least 1).  The sizes of
  // 96, 120 and 144 dpi, at scale 1 and 2, are built into the program;
  // others are drawn from the vector drawing when first asked for.  Each
  // size is loaded once and then kept.
  Glib::RefPtr<Gdk::Pixbuf> GetAt(int index, int pixels) const;

  // Pictures of the two fixed buttons, which are not switched.
  Glib::RefPtr<Gdk::Pixbuf> ExitPicture(int scale = 1) const;
  Glib::RefPtr<Gdk::Pixbuf> FolderPicture(int scale = 1) const;
  Glib::RefPtr<Gdk::Pixbuf> FolderPictureAt(int pixels) const;

  // The window and application icon, 256 x 256.
  static Glib::RefPtr<Gdk::Pixbuf> ApplicationIcon();

  // A grey twin of `source`: every pixel's colour becomes its luminance,
  // alpha stays as it is.  Returns a new picture of the same size and
  // layout; an empty source gives an empty result.
  static Glib::RefPtr<Gdk::Pixbuf> MakeGrey(const Glib::RefPtr<Gdk::Pixbuf>& source);

 private:
  struct Size {
    std::array<Glib::RefPtr<Gdk::Pixbuf>, kIconCount> icons;
    Glib::RefPtr<Gdk::Pixbuf> folder;
  };
  // The pictures of one size, loaded when first asked for.
  const Size& AtSize(int pixels) const;

  // By size in pixels; 32 is loaded at construction.
  mutable std::map<int, Size> sizes_;
};

}  // namespace pixharbor
