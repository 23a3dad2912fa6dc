// The program's version record, in the VS_VERSION_INFO layout: a fixed part
// (VS_FIXEDFILEINFO) with the file and product versions, and a string table
// (language 0409, code page 1252).  The build writes it into the executable;
// the title reads the fixed file version back from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixharbor {

struct FourPartVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
  bool operator==(const FourPartVersion&) const = default;
};

struct VersionRecordContents {
  FourPartVersion fileVersion;
  FourPartVersion productVersion;
  // Name and value pairs of the string table, in order.
  std::vector<std::pair<std::string, std::string>> strings;
};

// Serialises a record (little-endian, UTF-16 keys and values, 32-bit
// alignment), as a resource compiler would.
std::vector<std::uint8_t> WriteVersionRecord(const VersionRecordContents& contents);

// The fixed file version of a record, or nothing when the bytes are not a
// well-formed record (too short, wrong key, sizes that do not fit, bad
// signature).  Reads only inside `bytes`.
std::optional<FourPartVersion> ReadFixedFileVersion(std::span<const std::uint8_t> bytes);

// "major.minor.release.build" in decimal.
std::string VersionText(const FourPartVersion& version);

// The record carried inside the running executable (empty when the program
// was built without one).
std::span<const std::uint8_t> EmbeddedVersionRecord();

}  // namespace pixharbor
