// The check the fuzz targets use for the properties they hold the code to.
// A failed property is reported with its condition and the detail given,
// then traps, so that libFuzzer records the input as a crash.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace pixharbor::fuzz {

// Bytes shown as C-style escapes, so that a reproducer's control bytes and
// non-ASCII bytes are readable in the report.
inline std::string Escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out + "\"";
}

[[noreturn]] inline void PropertyFailed(const char* condition, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace pixharbor::fuzz

// FUZZ_CHECK(condition) or FUZZ_CHECK(condition, detail): `detail` is any
// expression convertible to std::string and is evaluated only on failure.
#define FUZZ_CHECK_WITH(condition, detail)                                                         \
  do {                                                                                             \
    if (!(condition)) ::pixharbor::fuzz::PropertyFailed(#condition, __FILE__, __LINE__, (detail)); \
  } while (false)
#define FUZZ_CHECK(condition) FUZZ_CHECK_WITH(condition, std::string())
