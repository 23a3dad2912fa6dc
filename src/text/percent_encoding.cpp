// The percent-encoding writer.
#include "text/percent_encoding.h"

namespace pixharbor {

// Decides byte by byte what may stand in an address and writes the rest as "%" and two hex digits;
// both writers go through KeepsAsIs. Under Unreserved "a b&" becomes "a%20b%26", while Printable
// leaves the "&" alone.
bool KeepsAsIs(PercentKeep keep, char byte) {
  const auto c = static_cast<unsigned char>(byte);
  switch (keep) {
    case PercentKeep::Unreserved:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
             c == '_' || c == '~';
    case PercentKeep::Printable:
      return c > 0x20 && c < 0x7F;
  }
  return false;
}

void AppendPercentEncoded(std::string& out, std::string_view bytes, PercentKeep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    if (KeepsAsIs(keep, c)) {
      out += c;
    } else {
      // Unsigned, because a negative char would index outside kHex; byte 0xE9 gives the digits E
      // and 9.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

std::string PercentEncoded(std::string_view bytes, PercentKeep keep) {
  std::string encoded;
  // Most addresses need no escape at all.
  encoded.reserve(bytes.size());
  AppendPercentEncoded(encoded, bytes, keep);
  return encoded;
}

}  // namespace pixharbor
