// The pictures GTK's own themes draw in checked radio buttons and check
// boxes, taken from the copies GTK carries in itself where they are the
// very pixels the theme would draw.  The theme reads them from SVG
// drawings first, which loads the SVG library and costs the window's start
// a good part of its time.  Under any other theme, screen scale or
// indicator size the theme draws them as it always does.
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace pixharbor {

// The sheet that draws the pictures from GTK's built-in copies under the
// theme `themeName` ("Adwaita", "Adwaita:dark", "HighContrast",
// "HighContrastInverse") on a screen of `scale` device pixels a pixel;
// empty where a built-in copy would not give the theme's pixels.
// `themeSizes` is false where the program's own sheet resizes the
// indicators.
std::string BuiltInThemeImagesStyle(const std::string& themeName, int scale, bool themeSizes);

// Whether `themeName` is one of the themes GTK carries in itself
// ("Adwaita", "Adwaita:dark", "HighContrast", "HighContrastInverse").
bool GtkCarriesTheme(const std::string& themeName);

// The theme GTK uses on `screen`: GTK_THEME where it is set, otherwise the
// desktop's setting, otherwise GTK's default.
std::string ScreenThemeName(GdkScreen* screen);

// Gives `screen` the sheet above for its current theme, and again whenever
// the desktop changes the theme.
void UseBuiltInThemeImages(GdkScreen* screen, bool themeSizes);

}  // namespace pixharbor
