// Text of unknown bytes made fit for the toolkit, which takes only UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// Bytes made displayable: valid UTF-8 is kept, every invalid byte becomes
// U+FFFD.
std::string DisplayText(std::string_view bytes);

}  // namespace pixharbor
