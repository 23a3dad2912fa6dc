// Which decoder a file's name chooses.  The picture test follows this rule,
// and the download's failure marks explain a refusal by it, so both read it
// from here.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

enum class PictureFormat { None, Jpeg, Png };

// The extension of `name` as the decoder sees it: the text after its last
// ".", unless that "." is the first character (".png" has none), in ASCII
// lower case.  Empty when there is none.
std::string DecoderExtension(std::string_view name);

// The format an extension (without its dot; case is ignored) chooses: "jpg"
// and "jpeg" JPEG, "png" PNG; None for any other, the empty one included.
PictureFormat FormatOfExtension(std::string_view extension);

}  // namespace pixharbor
