// What a body that failed the picture test looked like, told from its
// first bytes, so that the user learns what the server sent instead of a
// picture.  Nothing is decoded: the bytes are only compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pixharbor {

enum class ContentKind {
  Empty,
  Html,  // a web page
  Svg,   // a drawing in SVG
  Xml,   // another XML document
  Text,  // plain text (JSON, CSS, a message)
  Gif,
  Webp,
  Bmp,
  Tiff,
  Ico,
  Avif,  // AVIF or HEIF (ISO media "ftyp")
  Pdf,
  // Starts with the signature of a format the picture test decodes
  // (FormatOfSignature, text/picture_format.h, tells which) but did not
  // pass it: cut short, damaged, or under another format's name.
  Picture,
  Unknown,  // none of these
};

// How many first bytes ContentKindOf looks at.
inline constexpr std::size_t kContentSniffBytes = 1024;

// The kind of a body of `size` bytes whose first bytes are `head` (at most
// kContentSniffBytes of them are used).
ContentKind ContentKindOf(std::string_view head, std::uint64_t size);

// The first kContentSniffBytes bytes of the file at `path` (fewer when it
// is shorter); empty when it cannot be read.
std::string ReadHead(const std::string& path);

}  // namespace pixharbor
