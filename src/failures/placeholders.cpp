#include "failures/placeholders.h"

namespace pixharbor {

std::string FillPlaceholders(std::string_view sentence, std::initializer_list<Placeholder> values) {
  std::string filled;
  filled.reserve(sentence.size());
  std::size_t at = 0;
  while (at < sentence.size()) {
    const std::size_t open = sentence.find('{', at);
    if (open == std::string_view::npos) break;
    filled.append(sentence, at, open - at);
    const std::size_t close = sentence.find_first_of("{}", open + 1);
    const Placeholder* known = nullptr;
    if (close != std::string_view::npos && sentence[close] == '}') {
      const std::string_view name = sentence.substr(open + 1, close - open - 1);
      for (const Placeholder& value : values)
        if (value.name == name) known = &value;
    }
    if (known == nullptr) {
      // Not a placeholder: the brace is text, and what follows it is read
      // again (it may open one).
      filled += '{';
      at = open + 1;
      continue;
    }
    filled += known->value;
    at = close + 1;
  }
  if (at < sentence.size()) filled.append(sentence, at);
  return filled;
}

}  // namespace pixharbor
