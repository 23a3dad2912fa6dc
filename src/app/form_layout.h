// The window's fixed layout: every control's place and size in pixels, at
// 96 dots per inch.  Controls inside the "Files Filtering" group are given
// relative to the group's client area, as they were designed.  On a screen
// of another font resolution the whole table is scaled (ScaledPlace).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace pixharbor {

constexpr int kFormWidth = 946;
constexpr int kFormHeight = 827;

// The group box frame is 424 x 43; its client area of 422 x 25 starts below
// the caption, one pixel in from the frame's sides.
constexpr int kGroupClientLeft = 1;
constexpr int kGroupClientTop = 17;
constexpr int kGroupClientWidth = 422;
constexpr int kGroupClientHeight = 25;

struct ControlPlace {
  std::string_view name;
  int left, top, width, height;
  bool inGroupBox1;
};

// tree: window / fixed / { Edit1 Label1 Edit5 Image4 GroupBox1 ... }
// tree: window / fixed / GroupBox1 / { RadioButton5 RadioButton6 Edit6 CheckBox1 }
inline constexpr std::array<ControlPlace, 27> kFormLayout{{
    {"Edit1", 8, 4, 296, 28, false},
    {"Label1", 312, 4, 7, 24, false},
    {"Edit5", 320, 4, 208, 28, false},
    {"Image4", 542, 10, 32, 32, false},
    {"GroupBox1", 8, 36, 424, 43, false},
    {"RadioButton5", 8, 0, 48, 23, true},
    {"RadioButton6", 72, 0, 38, 23, true},
    {"Edit6", 120, -5, 208, 28, true},
    {"CheckBox1", 346, 0, 66, 23, true},
    {"RadioButton3", 594, 30, 52, 23, false},
    {"RadioButton4", 594, 62, 48, 23, false},
    {"RadioButton2", 648, 30, 66, 23, false},
    {"ComboBox1", 714, 30, 122, 23, false},
    {"RadioButton1", 648, 62, 66, 23, false},
    {"Edit2", 714, 60, 56, 28, false},
    {"Edit3", 778, 60, 56, 28, false},
    {"Image3", 858, 40, 32, 32, false},
    {"Image2", 906, 40, 32, 32, false},
    {"Image5", 542, 44, 33, 30, false},
    {"Image6", 542, 81, 32, 32, false},
    // The open-folder button's warning mark, shown only while it has a reason.
    {"Image7", 578, 89, 16, 16, false},
    {"Edit4", 8, 85, 520, 28, false},
    {"ProgressBar1", 8, 120, 930, 30, false},
    {"ListBox1", 8, 157, 930, 280, false},
    {"Memo1", 8, 437, 930, 160, false},
    {"ListBox2", 8, 597, 930, 224, false},
    {"Image1", 632, 333, 303, 326, false},
}};

// Place of a control in window coordinates.
constexpr ControlPlace InWindow(const ControlPlace& place) {
  if (!place.inGroupBox1) return place;
  const ControlPlace& group = kFormLayout[4];
  return {place.name,
          group.left + kGroupClientLeft + place.left,
          group.top + kGroupClientTop + place.top,
          place.width,
          place.height,
          false};
}

constexpr const ControlPlace& PlaceOf(std::string_view name) {
  for (const auto& place : kFormLayout)
    if (place.name == name) return place;
  // A name that is not in the table is a typo: a compile-time error where
  // the call is a constant expression, an exception otherwise.
  throw std::invalid_argument("unknown control name");
}

// The layout's factor for a font resolution in dots per inch: 1 at 96, 1.25
// at 120, 1.5 at 144.  A resolution GTK does not know (-1, or nothing
// sensible) counts as 96.
inline double LayoutFactor(double resolution) { return resolution > 0 ? resolution / 96.0 : 1.0; }

// The least factor the layout is shrunk to on a small screen.  At 0.86 the
// lists' 11-pixel font is 9 pixels high and the window's own 10-point font
// 11 pixels: still legible, and the size list's line still fits its 20
// pixels (at 0.85 it would not).  Below it the window's content scrolls.
constexpr double kMinLayoutFactor = 0.86;

// The factor for a screen whose work area leaves `width` x `height` for the
// window's content (0: unknown): `factor` itself when the window fits at
// it, else the largest factor at which it fits, in steps of 1/1000, but
// not below kMinLayoutFactor.  A small screen never makes the window larger.
inline double FittedLayoutFactor(double factor, int width, int height) {
  if (width <= 0 || height <= 0) return factor;
  const double fit = std::floor(std::min(width / double(kFormWidth), height / double(kFormHeight)) * 1000) / 1000;
  if (fit >= factor) return factor;
  return std::max(fit, std::min(factor, kMinLayoutFactor));
}

// A length or a coordinate of the 96-dpi layout at `factor`: rounded to the
// nearest pixel, halves away from zero.
inline int Scaled(int pixels, double factor) { return static_cast<int>(std::lround(pixels * factor)); }

// A place in window coordinates at `factor`.  Each of its four edges is the
// table's edge scaled and rounded on its own, so controls whose edges meet
// in the table still meet, and none that are apart come to overlap: the
// width is Scaled(left + width) - Scaled(left), and the same for the height.
inline ControlPlace ScaledPlace(const ControlPlace& place, double factor) {
  const ControlPlace window = InWindow(place);
  const int left = Scaled(window.left, factor);
  const int top = Scaled(window.top, factor);
  return {window.name,
          left,
          top,
          Scaled(window.left + window.width, factor) - left,
          Scaled(window.top + window.height, factor) - top,
          false};
}

}  // namespace pixharbor
