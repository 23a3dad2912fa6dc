// The program's own style sheet: it brings GTK's default minimum sizes down
// so that every control gets exactly the size of the window's layout, and
// sets the fonts the layout was designed with.
#pragma once

#include <string_view>

namespace pixharbor {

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
  margin: 0 2px 0 0;
}
#Label1 {
  font-size: 20px;
}
#ListBox1, #ListBox2, #Memo1 {
  font-size: 11px;
}
)css";

}  // namespace pixharbor
