// Driving the program's window of another process with the mouse and the
// keyboard, at the places of the window's layout.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/form_layout.h"
#include "test_server.h"
#include "x11_session.h"

namespace pixharbor::test {

// How long a window test waits for a state the program reaches at once when
// the machine is idle (a request seen, the worker busy): generous, since the
// suite runs a test on every core.
inline constexpr std::chrono::seconds kStateBound{30};

// The screen point at the middle of a control of the window whose client
// area starts at `origin`.
ScreenPoint Centre(const ScreenPoint& origin, std::string_view control);

// Searches for "red", names `folder` as the output folder and starts the
// download run; returns once the first picture has been asked for.  A step
// that sees no request within kStateBound fails the test and returns early.
void StartRunByMouse(const ScreenPoint& origin, const TestServer& search, const TestServer& pictures,
                     const std::string& folder);
// The same with other search words, for a search server of any kind:
// `searchArrived` waits for its request and is false when none came within
// kStateBound.
void StartRunByMouse(const ScreenPoint& origin, const std::string& words, const std::function<bool()>& searchArrived,
                     const TestServer& pictures, const std::string& folder);

}  // namespace pixharbor::test
