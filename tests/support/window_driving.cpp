/*
 * Turns control names into screen points and plays a user's way through the window: search words,
 * search button, output folder, start button, waiting for the server's request after each button.
 */
#include "window_driving.h"

#include <gtest/gtest.h>

namespace pixharbor::test {

ScreenPoint Centre(const ScreenPoint& origin, std::string_view control) {
  const ControlPlace place = InWindow(PlaceOf(control));
  return {origin.x + place.left + place.width / 2, origin.y + place.top + place.height / 2};
}

void StartRunByMouse(const ScreenPoint& origin, const TestServer& search, const TestServer& pictures,
                     const std::string& folder) {
  // The wait is for a total of one request, so a server that has already recorded one satisfies it
  // at once.
  StartRunByMouse(
      origin, "red", [&search] { return search.WaitForRequests(1, kStateBound); }, pictures, folder);
}

void StartRunByMouse(const ScreenPoint& origin, const std::string& words, const std::function<bool()>& searchArrived,
                     const TestServer& pictures, const std::string& folder) {
  ClickAt(Centre(origin, "Edit1"));
  TypeText(words);
  ClickAt(Centre(origin, "Image4"));
  ASSERT_TRUE(searchArrived());
  ClickAt(Centre(origin, "Edit4"));
  // Selects what the field holds, so that the typed folder replaces it.
  PressKeys("ctrl+a");
  TypeText(folder);
  ClickAt(Centre(origin, "Image3"));
  ASSERT_TRUE(pictures.WaitForRequests(1, kStateBound));
}

}  // namespace pixharbor::test
