// Writing and reading the VS_VERSION_INFO layout of the version record.
#include "app/version_record.h"

#include <cstring>

namespace pixharbor {
namespace {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The 52 bytes are the thirteen Dword calls that follow the root block's header in
// WriteVersionRecord. The same number goes out as the root's value length and is the least that
// ReadFixedFileVersion accepts, so the two functions must change together.
constexpr std::size_t kFixedInfoSize = 13 * 4;

// Collects the record in one growing buffer. Offsets and alignment count from the start of that
// buffer, so a record has to begin at its first byte. Each BeginBlock needs an EndBlock with the
// offset it returned, inner blocks before outer ones.
class Writer {
 public:
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  void Word(std::uint16_t w) {
    bytes_.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void Dword(std::uint32_t d) {
    Word(static_cast<std::uint16_t>(d & 0xFFFF));
    Word(static_cast<std::uint16_t>(d >> 16));
  }
  // ASCII text as UTF-16 with its terminating zero.
  void WideText(std::string_view text) {
    for (char c : text) Word(static_cast<unsigned char>(c));
    Word(0);
  }
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void PatchWord(std::size_t at, std::uint16_t w) {
    bytes_[at] = static_cast<std::uint8_t>(w & 0xFF);
    bytes_[at + 1] = static_cast<std::uint8_t>(w >> 8);
  }

  // Every block starts with wLength, wValueLength, wType and its key; the
  // length is patched once the block's children are written.
  std::size_t BeginBlock(std::string_view key, std::uint16_t valueLength, std::uint16_t type) {
    // This padding comes after the previous sibling's EndBlock, so it counts towards the parent's
    // length but not the sibling's.
    Align();
    const std::size_t start = bytes_.size();
    // Holds the place of the length, which EndBlock fills in at the returned offset.
    Word(0);
    Word(valueLength);
    Word(type);
    WideText(key);
    // The value or the first child starts on a 32-bit boundary. For "VS_VERSION_INFO" the header
    // and key take 6 + 32 = 38 bytes, so two zero bytes follow and the value starts at 40.
    Align();
    return start;
  }
  // The length runs from the block's own first byte to the end of the buffer, children and inner
  // padding included. The field has 16 bits, so a block must stay below 65536 bytes.
  void EndBlock(std::size_t start) { PatchWord(start, static_cast<std::uint16_t>(bytes_.size() - start)); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::uint32_t High(const FourPartVersion& v) { return (std::uint32_t{v.major} << 16) | v.minor; }
std::uint32_t Low(const FourPartVersion& v) { return (std::uint32_t{v.release} << 16) | v.build; }

// Puts the low byte first whatever the byte order of the machine. Nothing is checked here: the
// caller must know that `at` + 1 lies inside `b`.
std::uint16_t ReadWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t ReadDword(std::span<const std::uint8_t> b, std::size_t at) {
  return ReadWord(b, at) | (std::uint32_t{ReadWord(b, at + 2)} << 16);
}

}  // namespace

std::vector<std::uint8_t> WriteVersionRecord(const VersionRecordContents& contents) {
  Writer w;
  const std::size_t root = w.BeginBlock("VS_VERSION_INFO", kFixedInfoSize, 0);
  w.Dword(kFixedInfoSignature);
  w.Dword(0x00010000);  // structure version 1.0
  w.Dword(High(contents.fileVersion));
  w.Dword(Low(contents.fileVersion));
  w.Dword(High(contents.productVersion));
  w.Dword(Low(contents.productVersion));
  w.Dword(0x3F);        // file flags mask
  w.Dword(0);           // file flags
  w.Dword(0x00040004);  // VOS_NT_WINDOWS32, as resource compilers write by default
  w.Dword(1);           // VFT_APP
  w.Dword(0);           // subtype
  w.Dword(0);           // date, high
  w.Dword(0);           // date, low

  const std::size_t stringInfo = w.BeginBlock("StringFileInfo", 0, 1);
  const std::size_t table = w.BeginBlock("040904E4", 0, 1);
  for (const auto& [name, value] : contents.strings) {
    // For a text entry the value length counts 16-bit units with the terminating zero, not bytes:
    // "1.0" gives 4.
    const std::size_t entry = w.BeginBlock(name, static_cast<std::uint16_t>(value.size() + 1), 1);
    w.WideText(value);
    w.EndBlock(entry);
  }
  w.EndBlock(table);
  w.EndBlock(stringInfo);

  const std::size_t varInfo = w.BeginBlock("VarFileInfo", 0, 1);
  // Here the type is 0, binary, so the length 4 is in bytes: the two words below.
  const std::size_t translation = w.BeginBlock("Translation", 4, 0);
  // The same pair as the key of the string table above: 0409 is the language and 04E4 is 1252 in
  // hexadecimal. Changing one means changing the other.
  w.Word(0x0409);
  w.Word(1252);
  w.EndBlock(translation);
  w.EndBlock(varInfo);

  w.EndBlock(root);
  // Bytes() returns a reference to the member, so without the move the whole buffer would be
  // copied.
  return std::move(w.Bytes());
}

std::optional<FourPartVersion> ReadFixedFileVersion(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kKey = "VS_VERSION_INFO";
  // Header: three words, then the key in UTF-16 with its zero, then padding
  // to a 32-bit boundary, then the fixed part.
  const std::size_t keyEnd = 6 + (kKey.size() + 1) * 2;
  // Rounds up to a multiple of four: keyEnd is 6 + 16 * 2 = 38, which gives 40, the offset where
  // BeginBlock leaves the writer.
  const std::size_t fixedStart = (keyEnd + 3) / 4 * 4;
  // At least 40 + 52 = 92 bytes are needed. This has to come first, because it keeps every read
  // below inside `bytes`.
  if (bytes.size() < fixedStart + kFixedInfoSize) return std::nullopt;

  const std::size_t length = ReadWord(bytes, 0);
  const std::size_t valueLength = ReadWord(bytes, 2);
  // Bytes after the record are accepted, but a record that claims more than there is counts as cut
  // off.
  if (length < fixedStart + kFixedInfoSize || length > bytes.size()) return std::nullopt;
  if (valueLength < kFixedInfoSize) return std::nullopt;
  // Runs one step past the key so that its terminating zero is compared too; a longer key that
  // merely begins the same is refused.
  for (std::size_t i = 0; i <= kKey.size(); ++i) {
    const std::uint16_t expected = i < kKey.size() ? static_cast<unsigned char>(kKey[i]) : 0;
    if (ReadWord(bytes, 6 + 2 * i) != expected) return std::nullopt;
  }
  if (ReadDword(bytes, fixedStart) != kFixedInfoSignature) return std::nullopt;

  // The file version follows the signature and the structure version, four bytes each.
  const std::uint32_t ms = ReadDword(bytes, fixedStart + 8);
  const std::uint32_t ls = ReadDword(bytes, fixedStart + 12);
  return FourPartVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                         static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::string VersionText(const FourPartVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
         std::to_string(v.build);
}

}  // namespace pixharbor
