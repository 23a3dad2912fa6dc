// Filling the placeholders of a sentence: "{folder}" and the like stand for
// facts that only the moment knows.  The sentence may come from a
// translator's catalogue and the facts from the network or the disk, so
// neither is ever taken as a format: a fact is put in as it is and never
// read again, and a placeholder that names no fact stays as written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pixharbor {

struct Placeholder {
  std::string_view name;   // without its braces: "folder"
  std::string_view value;  // put in for "{folder}"
};

// `sentence` with every "{name}" of `values` replaced by its value.  Any
// other brace, an unknown or unclosed "{...}" among them, is copied as it
// stands.
std::string FillPlaceholders(std::string_view sentence, std::initializer_list<Placeholder> values);

}  // namespace pixharbor
