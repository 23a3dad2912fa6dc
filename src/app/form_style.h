// The program's own style sheet: it brings GTK's default minimum sizes down
// so that every control gets exactly the size of the window's layout, and
// sets the fonts the layout was designed with.  Its sizes are those of the
// 96-dpi layout; FormStyle scales them with the layout.
#pragma once

#include <string>
#include <string_view>

#include "app/form_layout.h"
#include "text/decimal_text.h"

namespace pixharbor {

// Sizes are written as "@N@": N pixels of the 96-dpi layout.
inline constexpr std::string_view kFormStyle = R"css(
entry {
  min-height: 0;
  padding-top: 0;
  padding-bottom: 0;
}
combobox button {
  min-height: 0;
  padding-top: 0;
  padding-bottom: 0;
}
radiobutton, checkbutton {
  padding: 0;
}
radiobutton radio, checkbutton check {
  margin: 0 @2@ 0 0;
}
#Label1 {
  font-size: @20@;
}
#ListBox1, #ListBox2, #Memo1 {
  font-size: @11@;
}
)css";

// On a screen of another font resolution the indicators of the radio
// buttons and the check boxes grow with their captions, from the 14 pixels
// GTK's own theme gives them.  Text does not grow quite in proportion (its
// glyphs are fitted to whole pixels), so the space the theme leaves after a
// caption goes: the captions "Enable" still fit at 120 dpi.  At 96 dpi the
// theme's sizes stay.
inline constexpr std::string_view kScaledIndicatorStyle = R"css(
radiobutton radio, checkbutton check {
  min-width: @14@;
  min-height: @14@;
}
radiobutton label, checkbutton label {
  margin-right: 0;
}
)css";

// On a screen too small for the window the layout shrinks below its 96-dpi
// size; the theme's 8 pixels on either side of an edit's text would then
// leave too little room for "1920" in the size fields.  Text does not
// shrink quite in proportion (its glyphs are fitted to whole pixels), so
// the dash between the search fields is a pixel smaller to keep within its
// place; the size list's arrow shrinks with the list.
inline constexpr std::string_view kShrunkEntryStyle = R"css(
entry {
  padding-left: @8@;
  padding-right: @8@;
}
#Label1 {
  font-size: @19@;
}
combobox arrow {
  min-width: @16@;
  min-height: @16@;
}
)css";

// The style sheet for the layout at `factor`: each size scaled as the
// layout's places are.
inline std::string FormStyle(double factor) {
  std::string css;
  std::string source(kFormStyle);
  if (factor != 1.0) source += kScaledIndicatorStyle;
  if (factor < 1.0) source += kShrunkEntryStyle;
  std::string_view rest = source;
  for (auto open = rest.find('@'); open != std::string_view::npos; open = rest.find('@')) {
    const auto close = rest.find('@', open + 1);
    css.append(rest.substr(0, open));
    css += std::to_string(Scaled(std::stoi(std::string(rest.substr(open + 1, close - open - 1))), factor)) + "px";
    rest.remove_prefix(close + 1);
  }
  css.append(rest);
  return css;
}

// The rule that gives text sized in points the font resolution `dpi` (dots
// per inch), written with a point as the decimal mark whatever the locale:
// GTK's parser reads CSS numbers the C way.
inline std::string ResolutionStyle(double dpi) { return "* { -gtk-dpi: " + DecimalText(dpi) + "; }\n"; }

}  // namespace pixharbor
