// Naming of saved pictures: the name from the address, its extension, the
// shortening of long names and the retry-save name.
#include "download/file_name.h"

#include <gtest/gtest.h>

namespace pixharbor {
namespace {

// Checks the naming helpers through tables of cases: the name cut from an address, its extension,
// the shortening of long names, the retry name and the UTF-8 prefix cut. The extension is read
// from the name just found, and that pair feeds the shortening. Long inputs are built by repeating
// a piece, so their byte counts can be read off the table. Results of the shortening and retry
// tests must also stay within kMaxFileNameBytes and be well-formed UTF-8.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Walks the text one character at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte tell the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is
    // 0xE, so three. A stray continuation byte such as 0x80 matches no pattern and gives 0.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // A length of 0 has to end the walk here, since i would otherwise never advance. The second
    // condition keeps the inner loop from reading past a character cut off at the end.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(FileNameTest, NameAndExtensionFromTheAddress) {
  struct Case {
    std::string address;
    std::string name;
    std::string extension;
  };
  // A backslash separates like a slash, while queries and percent escapes stay in the name. A dot
  // in first place starts no extension, so ".png" has none, but "..png" has one after its second
  // dot.
  const Case cases[] = {
      {"https://example.com/a/photo.jpg", "photo.jpg", "jpg"},
      {"https://example.com/a\\b.jpg", "b.jpg", "jpg"},
      {"https://example.com/x\\y/z.png", "z.png", "png"},
      {"https://example.com/img/x.y.z.png", "x.y.z.png", "png"},
      {"https://example.com/a/.png", ".png", ""},
      {"https://example.com/p/my photo.png", "my photo.png", "png"},
      {"https://example.com/p/a%20b.jpg", "a%20b.jpg", "jpg"},
      {"https://example.com/thumb?id=7&f=x.jpg", "thumb?id=7&f=x.jpg", "jpg"},
      {"https://example.com/dir/", "", ""},
      {"photo.jpg", "photo.jpg", "jpg"},
      {"https://example.com/a/photo.", "photo.", ""},
      {"https://example.com/a/noextension", "noextension", ""},
      {"https://example.com/a/..png", "..png", "png"},
      {"https://example.com/a/fo\xC3\xB6.JPG", "fo\xC3\xB6.JPG", "JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string name = FileNameFromAddress(c.address);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(FileExtension(name), c.extension);
  }
}

TEST(FileNameTest, ShortensLongNamesToFitWithTheirExtension) {
  const std::string e3 = "\xE2\x82\xAC";  // a three-byte character
  struct Case {
    const char* label;
    std::string name;
    std::string expected;
  };
  // The limit is 255 bytes, so ".jpg" leaves 251 for the stem. In the hyphen case the second
  // hyphen is byte 242 and is kept; in the case just past the reach the second underscore is byte
  // 252, so the cut falls back to the one at byte 21. With three-byte characters 83 fit (249
  // bytes), and the result has 253.
  const Case cases[] = {
      {"short name unchanged", "photo.jpg", "photo.jpg"},
      {"254 bytes unchanged", Repeat("a", 250) + ".jpg", Repeat("a", 250) + ".jpg"},
      {"255 bytes without separator in reach keeps its length", Repeat("a", 251) + ".jpg", Repeat("a", 251) + ".jpg"},
      {"300 bytes without separator: as much as fits", Repeat("a", 296) + ".jpg", Repeat("a", 251) + ".jpg"},
      {"cut after the last underscore in reach", Repeat("a", 100) + "_" + Repeat("b", 195) + ".jpg",
       Repeat("a", 100) + "_.jpg"},
      {"cut after the last hyphen in reach", Repeat("a", 10) + "-" + Repeat("b", 230) + "-" + Repeat("c", 55) + ".png",
       Repeat("a", 10) + "-" + Repeat("b", 230) + "-.png"},
      {"a separator just past the reach does not count",
       Repeat("a", 20) + "_" + Repeat("b", 230) + "_" + Repeat("c", 50) + ".jpg", Repeat("a", 20) + "_.jpg"},
      {"a dot in reach is a separator too", Repeat("a", 30) + "." + Repeat("b", 265) + ".jpg",
       Repeat("a", 30) + "..jpg"},
      {"never inside a UTF-8 character", Repeat(e3, 100) + ".jpg", Repeat(e3, 83) + ".jpg"},
      {"no extension: the first 255 bytes", Repeat("a", 300), Repeat("a", 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shortened = ShortenFileName(c.name, FileExtension(c.name));
    EXPECT_EQ(shortened, c.expected);
    EXPECT_LE(shortened.size(), kMaxFileNameBytes);
    EXPECT_TRUE(IsValidUtf8(shortened));
    EXPECT_EQ(FileExtension(shortened), FileExtension(c.expected));
  }
}

TEST(FileNameTest, RetrySaveName) {
  const std::string e2 = "\xC3\xA9";  // a two-byte character
  struct Case {
    const char* label;
    std::string name;
    std::string extension;
    std::string expected;
  };
  // The dot is added even when the extension is empty, unless the name already ends in one. With
  // "jpg" the name may keep 251 bytes: 250 letters and the dot of ".jpgx" fill that exactly, so
  // only "jpg" follows and the result has 254 bytes.
  const Case cases[] = {
      {"name and extension again", "photo.jpg", "jpg", "photo.jpg.jpg"},
      {"blanks become hyphens", "my photo.png", "png", "my-photo.png.png"},
      {"every blank", " a  b ", "png", "-a--b-.png"},
      {"a final dot is not doubled", "photo.", "", "photo."},
      {"empty name", "", "", "."},
      {"name without extension", ".png", "", ".png."},
      {"long name cut so the whole fits", Repeat("a", 251) + ".jpg", "jpg", Repeat("a", 251) + ".jpg"},
      {"cut ending in a dot needs no second one", Repeat("a", 250) + ".jpgx", "jpg", Repeat("a", 250) + ".jpg"},
      {"never inside a UTF-8 character", Repeat(e2, 200), "png", Repeat(e2, 125) + ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string retry = RetrySaveName(c.name, c.extension);
    EXPECT_EQ(retry, c.expected);
    EXPECT_LE(retry.size(), kMaxFileNameBytes);
    EXPECT_TRUE(IsValidUtf8(retry));
  }
}

TEST(FileNameTest, Utf8PrefixBacksOffToACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string expected;
  };
  // A limit of 2 falls inside the two-byte character after "a", so only "a" is left. In the last
  // case, backing over the whole run of continuation bytes would leave just "ab"; the expected six
  // bytes show that this does not happen.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, ""},
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"ab\x80\x80\x80\x80\x80\x80", 6, "ab\x80\x80\x80\x80"},  // not UTF-8: cut where asked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8Prefix(c.text, c.maxBytes), c.expected);
  }
}

}  // namespace
}  // namespace pixharbor
