// The version record: what the build writes, and what the title reads back.
#include "app/version_record.h"

#include <gtest/gtest.h>

namespace pixharbor {
namespace {

std::vector<std::uint8_t> Record(FourPartVersion file, FourPartVersion product) {
  return WriteVersionRecord({file, product, {{"FileVersion", VersionText(file)}, {"Comments", "x"}}});
}

TEST(VersionRecord, ReadsTheFixedFileVersion) {
  struct Case {
    FourPartVersion file, product;
    std::string expected;
  };
  const Case cases[] = {
      {{1, 4, 10, 0}, {1, 4, 10, 0}, "1.4.10.0"},
      {{2, 0, 0, 7}, {2, 0, 0, 7}, "2.0.0.7"},
      {{10, 65535, 0, 1}, {10, 65535, 0, 1}, "10.65535.0.1"},
      // the file version counts, not the product version
      {{1, 4, 10, 0}, {9, 9, 9, 9}, "1.4.10.0"},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, "0.0.0.0"},
      {{65535, 65535, 65535, 65535}, {1, 2, 3, 4}, "65535.65535.65535.65535"},
  };
  for (const auto& c : cases) {
    const auto version = ReadFixedFileVersion(Record(c.file, c.product));
    ASSERT_TRUE(version.has_value()) << c.expected;
    EXPECT_EQ(VersionText(*version), c.expected);
  }
}

TEST(VersionRecord, WritesTheLayoutOfAResourceCompiler) {
  const auto bytes = Record({1, 4, 10, 0}, {1, 4, 10, 0});
  ASSERT_GE(bytes.size(), 92u);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(bytes.size()));  // wLength covers the whole record
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 52);                              // wValueLength: VS_FIXEDFILEINFO
  EXPECT_EQ(bytes.size() % 4, 0u);
  // The fixed part begins with its signature 0xFEEF04BD, little-endian.
  EXPECT_EQ(bytes[40], 0xBD);
  EXPECT_EQ(bytes[41], 0x04);
  EXPECT_EQ(bytes[42], 0xEF);
  EXPECT_EQ(bytes[43], 0xFE);
  // File version 1.4: major in the high word of the first dword.
  EXPECT_EQ(bytes[48] | (bytes[49] << 8), 4);
  EXPECT_EQ(bytes[50] | (bytes[51] << 8), 1);
}

TEST(VersionRecord, ADamagedRecordReadsAsNothing) {
  const auto good = Record({1, 4, 10, 0}, {1, 4, 10, 0});
  // Every cut short of the fixed part's end, and every cut shorter than the
  // length the record claims.
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(ReadFixedFileVersion(std::span(good.data(), size)).has_value()) << "cut to " << size;
  }

  auto patched = [&](std::size_t at, std::uint8_t value) {
    auto bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<std::vector<std::uint8_t>> damaged = {
      patched(6, 'X'),                       // key is not VS_VERSION_INFO
      patched(40, 0x00),                     // bad signature
      patched(2, 10),                        // value too short for the fixed part
      patched(1, 0xFF),                      // claims more bytes than there are
      std::vector<std::uint8_t>(200, 0xAB),  // garbage
      std::vector<std::uint8_t>(200, 0x00),
  };
  for (const auto& bytes : damaged) EXPECT_FALSE(ReadFixedFileVersion(bytes).has_value());
}

TEST(VersionRecord, TheProgramCarriesItsOwnVersion) {
  const auto version = ReadFixedFileVersion(EmbeddedVersionRecord());
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(VersionText(*version), "1.4.10.0");
}

}  // namespace
}  // namespace pixharbor
