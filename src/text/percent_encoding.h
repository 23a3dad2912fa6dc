// Percent encoding ("%XX", upper-case hex): the one writer for every byte
// the program puts into an address, whether a word of a search or a whole
// address taken from a result page.
#pragma once

#include <string>
#include <string_view>

namespace pixharbor {

// Which bytes stand as they are; every other byte is written as "%XX".
enum class PercentKeep {
  // A-Z a-z 0-9 - . _ ~, the bytes that mean nothing in an address: for a
  // word put into a query value, where "&" would add a parameter, "#" cut
  // the query off and "%" or "+" be read as escapes.
  Unreserved,
  // Every printable ASCII byte ("!" to "~"): for a whole address that is to
  // stand in a request line, which only the blank, control bytes, DEL and
  // bytes above 126 cannot.  Escapes already in the address stay as they
  // are.
  Printable,
};

// Whether `byte` stands as it is under `keep`.
bool KeepsAsIs(PercentKeep keep, char byte);

// Appends `bytes` to `out`, each byte that `keep` does not keep as "%XX".
void AppendPercentEncoded(std::string& out, std::string_view bytes, PercentKeep keep);

// `bytes` encoded as AppendPercentEncoded does.
std::string PercentEncoded(std::string_view bytes, PercentKeep keep);

}  // namespace pixharbor
