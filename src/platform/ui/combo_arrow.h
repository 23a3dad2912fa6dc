// The arrow of a combo box drawn from the icon theme's own picture file,
// without GTK reading the icon theme's indexes to find it.  GTK's own
// themes draw the arrow as the icon theme's "pan-down-symbolic" at 16
// pixels, centred in the arrow's box; finding it makes GTK read the indexes
// of the whole icon theme and of its fallback, a good part of the window's
// start.  The same picture given as a file is stretched over the arrow's
// box, so the box is narrowed to the picture's size by margins and the
// half pixel left by an odd remainder is made up by a shift: GTK then
// draws the very same pixels, shadow and all.
//
// Only where the picture found is known: GTK's own theme, the Adwaita icon
// theme held in a single folder of GTK's icon search path with the picture
// there, one device pixel a pixel and a box of 16 pixels in its smaller
// side.  Anywhere else, and from the first change of theme, icon theme,
// font or scale on, GTK finds the arrow as it always does.
#pragma once

#include <gtkmm/combobox.h>

#include <string>
#include <vector>

namespace pixharbor {

// The icon theme's picture GTK draws as the arrow under the theme
// `themeName` and the icon theme `iconThemeName`, looked for in the
// folders `searchPath` (GTK's icon search path, in its order); empty where
// it cannot be told for certain.
std::string ThemeArrowFile(const std::string& themeName, const std::string& iconThemeName,
                           const std::vector<std::string>& searchPath);

// The sheet that draws the picture at `uri` in an arrow box of `width` x
// `height` pixels at the place and size GTK gives the icon theme's;
// empty where GTK would draw it at another size.
std::string ArrowFromFileStyle(const std::string& uri, int width, int height);

// Draws the arrow of `combo` from the icon theme's picture file where that
// gives GTK's own pixels (see above).
void DrawArrowFromIconFile(Gtk::ComboBox& combo);

// Leaves the arrow of `combo` to GTK's icon theme again, as a change of
// theme does.
void DrawArrowFromIconTheme(Gtk::ComboBox& combo);

// Whether the arrow of `combo` is drawn from the picture file.
bool ArrowDrawnFromIconFile(Gtk::ComboBox& combo);

}  // namespace pixharbor
