// Telling a body's kind from its signature or, for text, from its bytes.
#include "platform/pictures/content_kind.h"

#include <algorithm>

#include "platform/files/read_by_path.h"
#include "text/ascii_case.h"
#include "text/picture_format.h"

namespace pixharbor {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ContainsNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < word.size() && LowerAscii(text[at + i]) == word[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// Text is what has no control bytes but the usual white space; bytes above
// 127 are taken as UTF-8 or another 8-bit text.
bool LooksLikeText(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f';
  });
}

}  // namespace

ContentKind ContentKindOf(std::string_view head, std::uint64_t size) {
  if (size == 0 || head.empty()) return ContentKind::Empty;
  head = head.substr(0, kContentSniffBytes);
  if (FormatOfSignature(head) != PictureFormat::None) return ContentKind::Picture;
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return ContentKind::Gif;
  if (StartsWith(head, "RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return ContentKind::Webp;
  // "BM", then the size of the header that follows the file header.
  if (StartsWith(head, "BM") && head.size() >= 18 && head.substr(15, 3) == std::string_view("\0\0\0", 3) &&
      std::string_view("\x0C\x28\x34\x38\x40\x6C\x7C").find(head[14]) != std::string_view::npos)
    return ContentKind::Bmp;
  if (StartsWith(head, std::string_view("II*\0", 4)) || StartsWith(head, std::string_view("MM\0*", 4)))
    return ContentKind::Tiff;
  if (StartsWith(head, std::string_view("\0\0\1\0", 4))) return ContentKind::Ico;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") return ContentKind::Avif;
  if (StartsWith(head, "%PDF-")) return ContentKind::Pdf;

  // Markup after a byte-order mark and white space.
  std::string_view text = head;
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n\f");
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  if (!text.empty() && text.front() == '<') {
    if (ContainsNoCase(text, "<svg")) return ContentKind::Svg;
    if (ContainsNoCase(text, "<html") || ContainsNoCase(text, "<!doctype html") || ContainsNoCase(text, "<head") ||
        ContainsNoCase(text, "<body") || ContainsNoCase(text, "<title") || ContainsNoCase(text, "<script") ||
        ContainsNoCase(text, "<meta"))
      return ContentKind::Html;
    if (StartsWith(text, "<?xml")) return ContentKind::Xml;
  }
  if (LooksLikeText(head)) return ContentKind::Text;
  return ContentKind::Unknown;
}

std::string ReadHead(const std::string& path) { return ReadFileStart(path, kContentSniffBytes); }

}  // namespace pixharbor
