// Fuzz target: reading the fixed file version back from a version record.
//
// Input: byte 0 picks the mode.
//   even: the rest is a record as it may come, read as is.
//   odd:  the rest describes a record to write: 16 bytes of file and
//         product version (eight little-endian words, missing bytes 0),
//         one byte with the number of changes (0 to 7), three bytes per
//         change (a little-endian position and a value: XOR the byte at
//         the position with the value, or cut the record there when the
//         value is 0), then the string table as NUL-separated name, value,
//         name, value ...
//
// Every record is read from a buffer of its exact size, so that a read past
// its end is caught by AddressSanitizer.  Whatever the bytes, the reader
// must agree with a plain reading of the layout; an unchanged written
// record must give back its file version.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/version_record.h"
#include "fuzz_check.h"

namespace pixharbor::fuzz {
namespace {

std::uint32_t Little(std::span<const std::uint8_t> b, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{b[at + i]} << (8 * i);
  return value;
}

// The layout: wLength, wValueLength, wType, the key "VS_VERSION_INFO" in
// UTF-16 with its zero (bytes 6 to 37), padding to 40, then the 52-byte
// fixed part: signature 0xFEEF04BD, structure version, file version high
// and low dwords.  The record must be whole: wLength within the bytes and at
// least up to the fixed part's end, and wValueLength covering the fixed part.
std::optional<FourPartVersion> ReferenceRead(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kFixedEnd = 40 + 52;
  if (bytes.size() < kFixedEnd) return std::nullopt;
  const std::uint32_t length = Little(bytes, 0, 2);
  if (length < kFixedEnd || length > bytes.size()) return std::nullopt;
  if (Little(bytes, 2, 2) < 52) return std::nullopt;
  constexpr std::string_view kKey("VS_VERSION_INFO", 16);  // with its zero
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    if (Little(bytes, 6 + 2 * i, 2) != static_cast<unsigned char>(kKey[i])) return std::nullopt;
  }
  if (Little(bytes, 40, 4) != 0xFEEF04BD) return std::nullopt;
  return FourPartVersion{
      static_cast<std::uint16_t>(Little(bytes, 50, 2)), static_cast<std::uint16_t>(Little(bytes, 48, 2)),
      static_cast<std::uint16_t>(Little(bytes, 54, 2)), static_cast<std::uint16_t>(Little(bytes, 52, 2))};
}

std::string Describe(const std::optional<FourPartVersion>& version) {
  return version ? VersionText(*version) : std::string("nothing");
}

// Reads from a copy of exactly the record's size.
std::optional<FourPartVersion> ReadExact(std::span<const std::uint8_t> record) {
  const std::size_t size = record.size();
  auto exact = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  for (std::size_t i = 0; i < size; ++i) exact[i] = record[i];
  const std::optional<FourPartVersion> version = ReadFixedFileVersion(std::span(exact.get(), size));
  const std::optional<FourPartVersion> expected = ReferenceRead(std::span<const std::uint8_t>(exact.get(), size));
  FUZZ_CHECK_WITH(version == expected, "read " + Describe(version) + ", by the layout " + Describe(expected) + " (" +
                                           std::to_string(size) + " bytes)");
  return version;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::string_view Rest() const {
    if (at_ >= bytes_.size()) return {};
    return {reinterpret_cast<const char*>(bytes_.data()) + at_, bytes_.size() - at_};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

FourPartVersion ReadVersion(Reader& reader) {
  FourPartVersion v;
  v.major = reader.Word();
  v.minor = reader.Word();
  v.release = reader.Word();
  v.build = reader.Word();
  return v;
}

void WrittenRecord(std::span<const std::uint8_t> description) {
  Reader reader(description);
  VersionRecordContents contents;
  contents.fileVersion = ReadVersion(reader);
  contents.productVersion = ReadVersion(reader);
  struct Change {
    std::uint16_t at;
    std::uint8_t value;
  };
  std::vector<Change> changes(reader.Byte() % 8);
  for (Change& change : changes) {
    change.at = reader.Word();
    change.value = reader.Byte();
  }
  std::vector<std::string> pieces;
  std::string_view rest = reader.Rest();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    pieces.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    contents.strings.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : std::string());
  }

  std::vector<std::uint8_t> record = WriteVersionRecord(contents);
  // The format's lengths are 16-bit words, so no record can be larger; the
  // program writes a few hundred bytes.
  if (record.size() > 0xFFFF) return;

  FUZZ_CHECK(record.size() % 4 == 0);
  FUZZ_CHECK(Little(record, 0, 2) == record.size());
  const std::optional<FourPartVersion> version = ReadExact(record);
  FUZZ_CHECK_WITH(version == contents.fileVersion,
                  "wrote " + VersionText(contents.fileVersion) + ", read " + Describe(version));
  const FourPartVersion product{
      static_cast<std::uint16_t>(Little(record, 58, 2)), static_cast<std::uint16_t>(Little(record, 56, 2)),
      static_cast<std::uint16_t>(Little(record, 62, 2)), static_cast<std::uint16_t>(Little(record, 60, 2))};
  FUZZ_CHECK_WITH(product == contents.productVersion, "product version " + VersionText(product));

  if (changes.empty()) return;
  for (const Change& change : changes) {
    if (record.empty()) break;
    const std::size_t at = change.at % record.size();
    if (change.value == 0) {
      record.resize(at);
    } else {
      record[at] ^= change.value;
    }
  }
  ReadExact(record);
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor::fuzz;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    ReadExact(rest);
  } else {
    WrittenRecord(rest);
  }
  return 0;
}
