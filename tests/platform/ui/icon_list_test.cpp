// Tests of the icon list: sizes and transparency of the built-in pictures,
// grey twins that keep their twin's transparency, and the grey conversion.
#include "platform/ui/icon_list.h"

#include <gdkmm/wrap_init.h>
#include <giomm/init.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pixharbor::test {
namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba PixelAt(const Glib::RefPtr<Gdk::Pixbuf>& picture, int x, int y) {
  const std::uint8_t* p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
  return {p[0], p[1], p[2], picture->get_has_alpha() ? p[3] : 255};
}

template <typename Visit>
void ForEachPixel(const Glib::RefPtr<Gdk::Pixbuf>& picture, Visit visit) {
  for (int y = 0; y < picture->get_height(); ++y) {
    for (int x = 0; x < picture->get_width(); ++x) {
      visit(x, y, PixelAt(picture, x, y));
    }
  }
}

// Average colour of the pixels that are at least half opaque.
struct Average {
  double r = 0, g = 0, b = 0;
};
Average AverageOfOpaque(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
  Average sum;
  int count = 0;
  ForEachPixel(picture, [&](int, int, Rgba c) {
    if (c.a >= 128) {
      sum.r += c.r;
      sum.g += c.g;
      sum.b += c.b;
      ++count;
    }
  });
  if (count > 0) {
    sum.r /= count;
    sum.g /= count;
    sum.b /= count;
  }
  return sum;
}

class IconListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Pixbufs need gdkmm's wrappers, which a GTK application sets up itself.
    Gio::init();
    Gdk::wrap_init();
  }
};

TEST_F(IconListTest, EveryIconHasItsSizeAndTransparency) {
  const IconList icons;
  struct Case {
    int scale;
    int size;
  };
  for (const Case& c : {Case{1, 32}, Case{2, 64}, Case{3, 64}}) {
    std::vector<std::pair<std::string, Glib::RefPtr<Gdk::Pixbuf>>> pictures;
    for (int i = 0; i < kIconCount; ++i) {
      pictures.emplace_back("icon " + std::to_string(i), icons.Get(i, c.scale));
    }
    pictures.emplace_back("exit picture", icons.ExitPicture(c.scale));
    pictures.emplace_back("folder picture", icons.FolderPicture(c.scale));
    for (const auto& [name, picture] : pictures) {
      SCOPED_TRACE(name + " at scale " + std::to_string(c.scale));
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->get_width(), c.size);
      EXPECT_EQ(picture->get_height(), c.size);
      EXPECT_TRUE(picture->get_has_alpha());
      EXPECT_EQ(picture->get_bits_per_sample(), 8);
      // Drawn on a transparent background: the corners show the window.
      EXPECT_EQ(PixelAt(picture, 0, 0).a, 0);
      EXPECT_EQ(PixelAt(picture, c.size - 1, 0).a, 0);
    }
  }
}

TEST_F(IconListTest, ApplicationIconIs256PixelsWithTransparency) {
  const Glib::RefPtr<Gdk::Pixbuf> icon = IconList::ApplicationIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->get_width(), 256);
  EXPECT_EQ(icon->get_height(), 256);
  EXPECT_TRUE(icon->get_has_alpha());
  EXPECT_EQ(PixelAt(icon, 0, 0).a, 0);
  EXPECT_EQ(PixelAt(icon, 128, 160).a, 255);
}

TEST_F(IconListTest, GreyIconsAreTheirTwinsInGreyWithTheSameAlpha) {
  const IconList icons;
  struct Case {
    int grey;
    int colour;
  };
  for (int scale : {1, 2}) {
    for (const Case& c : {Case{kIconDownloadGrey, kIconDownload}, Case{kIconClearGrey, kIconClear},
                          Case{kIconSearchGrey, kIconSearch}}) {
      SCOPED_TRACE("icon " + std::to_string(c.grey) + " at scale " + std::to_string(scale));
      const auto grey = icons.Get(c.grey, scale);
      const auto colour = icons.Get(c.colour, scale);
      ASSERT_EQ(grey->get_width(), colour->get_width());
      ASSERT_EQ(grey->get_height(), colour->get_height());
      EXPECT_NE(grey, colour);
      int mismatches = 0;
      int opaque = 0;
      ForEachPixel(grey, [&](int x, int y, Rgba g) {
        if (g.r != g.g || g.g != g.b || g.a != PixelAt(colour, x, y).a) {
          ++mismatches;
        }
        opaque += g.a > 0 ? 1 : 0;
      });
      EXPECT_EQ(mismatches, 0);
      // A grey icon still shows its shape.
      EXPECT_GT(opaque, grey->get_width() * grey->get_height() / 8);
    }
  }
}

TEST_F(IconListTest, ColourIconsShowTheirMotifsColours) {
  const IconList icons;
  enum class Hue { Red, Green, BlueAndGreen, Neutral };
  struct Case {
    std::string name;
    Glib::RefPtr<Gdk::Pixbuf> picture;
    Hue hue;
  };
  for (int scale : {1, 2}) {
    const std::vector<Case> cases = {
        {"clear", icons.Get(kIconClear, scale), Hue::Red},
        {"search", icons.Get(kIconSearch, scale), Hue::BlueAndGreen},
        {"download", icons.Get(kIconDownload, scale), Hue::BlueAndGreen},
        {"folder", icons.FolderPicture(scale), Hue::Green},
        {"exit", icons.Get(kIconExit, scale), Hue::Neutral},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at scale " + std::to_string(scale));
      int blueish = 0, greenish = 0, reddish = 0, coloured = 0, opaque = 0;
      ForEachPixel(c.picture, [&](int, int, Rgba p) {
        if (p.a < 128) return;
        ++opaque;
        blueish += p.b > p.r + 40 && p.b > p.g + 20 ? 1 : 0;
        greenish += p.g > p.r + 40 && p.g > p.b + 40 ? 1 : 0;
        reddish += p.r > p.g + 60 && p.r > p.b + 60 ? 1 : 0;
        coloured += p.r != p.g || p.g != p.b ? 1 : 0;
      });
      const int area = c.picture->get_width() * c.picture->get_height();
      const Average average = AverageOfOpaque(c.picture);
      switch (c.hue) {
        case Hue::Red:
          EXPECT_GT(reddish, area / 8);
          EXPECT_GT(average.r, average.g + 60);
          break;
        case Hue::Green:
          EXPECT_GT(greenish, area / 4);
          EXPECT_GT(average.g, average.r + 40);
          break;
        case Hue::BlueAndGreen:
          EXPECT_GT(blueish, area / 8);
          EXPECT_GT(greenish, area / 20);
          break;
        case Hue::Neutral:
          // A white cross on a black disc: no colour, a light centre and a
          // dark disc around it.
          EXPECT_EQ(coloured, 0);
          EXPECT_GT(PixelAt(c.picture, c.picture->get_width() / 2, c.picture->get_height() / 2).r, 200);
          EXPECT_LT(PixelAt(c.picture, c.picture->get_width() / 2, c.picture->get_height() * 7 / 8).r, 100);
          break;
      }
      if (c.hue != Hue::Neutral) {
        // Not a grey picture: most of what it shows has colour.
        EXPECT_GT(coloured, opaque * 3 / 4);
      }
    }
  }
}

// The largest difference of one channel between two pictures of the same
// size, colours weighted by their opacity (fully transparent pixels have no
// colour to compare).
int LargestDifference(const Glib::RefPtr<Gdk::Pixbuf>& a, const Glib::RefPtr<Gdk::Pixbuf>& b) {
  int largest = 0;
  ForEachPixel(a, [&](int x, int y, Rgba p) {
    const Rgba q = PixelAt(b, x, y);
    const auto weighted = [](int colour, int alpha) { return colour * alpha / 255; };
    for (const auto& [u, v] :
         {std::pair{weighted(p.r, p.a), weighted(q.r, q.a)}, std::pair{weighted(p.g, p.a), weighted(q.g, q.a)},
          std::pair{weighted(p.b, p.a), weighted(q.b, q.a)}, std::pair{p.a, q.a}})
      largest = std::max(largest, std::abs(u - v));
  });
  return largest;
}

Glib::RefPtr<Gdk::Pixbuf> Reference(const std::string& name, int size) {
  return Gdk::Pixbuf::create_from_file(std::string(PIXHARBOR_ICON_REFERENCES) + "/" + name + "-" +
                                       std::to_string(size) + ".png");
}

TEST_F(IconListTest, EveryPictureIsItsDrawingAtTheSizeAskedFor) {
  // The drawings as rsvg-convert renders them: sizes built into the
  // program (32, 40, 48, 64) and sizes drawn at run time (56 at 168 dpi, 72
  // at 108 dpi on a screen of scale 2).  A picture scaled from another
  // size instead would be blurred and fail the comparison.
  const IconList icons;
  struct Case {
    const char* drawing;
    int index;  // -1: the folder picture
  };
  const Case cases[] = {
      {"clear", kIconClear}, {"exit", kIconExit}, {"search", kIconSearch}, {"download", kIconDownload}, {"folder", -1}};
  for (int size : {32, 40, 48, 56, 64, 72}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.drawing) + " at " + std::to_string(size) + " px");
      const auto picture = c.index < 0 ? icons.FolderPictureAt(size) : icons.GetAt(c.index, size);
      const auto reference = Reference(c.drawing, size);
      ASSERT_EQ(picture->get_width(), size);
      ASSERT_EQ(picture->get_height(), size);
      EXPECT_TRUE(picture->get_has_alpha());
      EXPECT_LE(LargestDifference(picture, reference), 2);
    }
    // The grey icons are the grey twins of these, at the same size.
    for (const auto& [grey, colour] : {std::pair{kIconDownloadGrey, "download"}, std::pair{kIconClearGrey, "clear"},
                                       std::pair{kIconSearchGrey, "search"}}) {
      SCOPED_TRACE(std::string("grey ") + colour + " at " + std::to_string(size) + " px");
      EXPECT_LE(LargestDifference(icons.GetAt(grey, size), IconList::MakeGrey(Reference(colour, size))), 2);
    }
  }
  // The two fixed pictures are the exit and the folder drawing at both
  // scales.
  for (const auto& [scale, size] : {std::pair{1, 32}, std::pair{2, 64}}) {
    EXPECT_LE(LargestDifference(icons.ExitPicture(scale), Reference("exit", size)), 2) << "scale " << scale;
    EXPECT_LE(LargestDifference(icons.FolderPicture(scale), Reference("folder", size)), 2) << "scale " << scale;
  }
  // The comparison tells the drawing at a size from a scaled one.
  const auto scaled = Reference("search", 64)->scale_simple(40, 40, Gdk::INTERP_BILINEAR);
  EXPECT_GT(LargestDifference(scaled, Reference("search", 40)), 2);
}

TEST_F(IconListTest, IndexOutsideTheListThrows) {
  const IconList icons;
  for (int index : {-1, static_cast<int>(kIconCount), 100}) {
    EXPECT_THROW(icons.Get(index), std::out_of_range) << index;
  }
}

TEST_F(IconListTest, MakeGreyTurnsEachColourToItsLuminanceAndKeepsAlpha) {
  struct Case {
    Rgba in;
    int grey;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, 255}, 0},  {{255, 255, 255, 255}, 255}, {{255, 0, 0, 255}, 76},   {{0, 255, 0, 128}, 150},
      {{0, 0, 255, 1}, 29}, {{90, 90, 90, 0}, 90},       {{10, 200, 30, 77}, 124}, {{255, 255, 0, 255}, 226},
  };
  for (bool withAlpha : {true, false}) {
    // Three pixels a row in RGB leave a row padded beyond its pixels, which
    // the conversion must step over.
    const int width = 3;
    const int height = static_cast<int>(cases.size());
    auto source = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, withAlpha, 8, width, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = source->get_pixels() + y * source->get_rowstride() + x * source->get_n_channels();
        const Rgba& c = cases[y].in;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        if (withAlpha) p[3] = c.a;
      }
    }
    const auto grey = IconList::MakeGrey(source);
    ASSERT_TRUE(grey);
    EXPECT_NE(grey, source);
    EXPECT_EQ(grey->get_has_alpha(), withAlpha);
    EXPECT_EQ(grey->get_width(), width);
    EXPECT_EQ(grey->get_height(), height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        SCOPED_TRACE("row " + std::to_string(y) + (withAlpha ? " with alpha" : " without alpha"));
        const Rgba g = PixelAt(grey, x, y);
        EXPECT_EQ(g.r, cases[y].grey);
        EXPECT_EQ(g.g, cases[y].grey);
        EXPECT_EQ(g.b, cases[y].grey);
        EXPECT_EQ(g.a, withAlpha ? cases[y].in.a : 255);
        // The source is left as it was.
        EXPECT_EQ(PixelAt(source, x, y).r, cases[y].in.r);
      }
    }
  }
  EXPECT_FALSE(IconList::MakeGrey({}));
}

}  // namespace
}  // namespace pixharbor::test
