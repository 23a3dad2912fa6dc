// Tests of the table of picture formats: which part of a name is its
// extension, which decoder each extension chooses, which format a file's
// first bytes name, and that the rows themselves cannot be read two ways.
#include "text/picture_format.h"

#include <gtest/gtest.h>

#include <set>

namespace pixharbor::test {
namespace {

// The last dot needs a character before it: ".png" has no extension, while in "..png" the last dot
// is the second character, so "png" counts. Only ASCII letters are lowered, so the bytes \xC3\x89
// stay while the G after them becomes g.
TEST(PictureFormat, TheExtensionIsTheTextAfterTheLastDotInLowerCase) {
  struct Case {
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"photo.jpg", "jpg"},
      {"photo.JPEG", "jpeg"},
      {"photo.png.txt", "txt"},
      {".png", ""},
      {"photo", ""},
      {"photo.", ""},
      {"a.b.PnG", "png"},
      {"", ""},
      {"..png", "png"},
      {"photo.j\xC3\x89G", "j\xC3\x89g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecoderExtension(c.name), c.extension);
  }
}

// The whole extension has to match: "jpe", "jpgx" and "png " with its trailing blank choose no
// decoder.
TEST(PictureFormat, JpgAndJpegChooseJpegAndPngChoosesPngWhateverTheirCase) {
  struct Case {
    const char* extension;
    PictureFormat format;
  };
  const Case cases[] = {
      {"jpg", PictureFormat::Jpeg},  {"JPG", PictureFormat::Jpeg},  {"jpeg", PictureFormat::Jpeg},
      {"JpEg", PictureFormat::Jpeg}, {"png", PictureFormat::Png},   {"PNG", PictureFormat::Png},
      {"", PictureFormat::None},     {"jpe", PictureFormat::None},  {"gif", PictureFormat::None},
      {"png ", PictureFormat::None}, {"jpgx", PictureFormat::None}, {"webp", PictureFormat::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(FormatOfExtension(c.extension), c.format);
  }
}

// The signature has to stand at the very start, complete and in its exact case: a blank before it,
// a missing last byte or "png" for "PNG" gives None. Three bytes are enough for JPEG, whatever
// follows.
TEST(PictureFormat, TheFirstBytesNameAFormatOnlyWithTheWholeSignature) {
  struct Case {
    std::string head;
    PictureFormat format;
  };
  const Case cases[] = {
      {"\xFF\xD8\xFF\xE0 JFIF", PictureFormat::Jpeg},
      {"\xFF\xD8\xFF", PictureFormat::Jpeg},
      {"\xFF\xD8", PictureFormat::None},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", PictureFormat::Png},
      {"\x89PNG\r\n\x1A", PictureFormat::None},
      {"\x89png\r\n\x1A\n", PictureFormat::None},
      {" \xFF\xD8\xFF", PictureFormat::None},
      {"GIF89a", PictureFormat::None},
      {"", PictureFormat::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    EXPECT_EQ(FormatOfSignature(c.head), c.format);
  }
}

// A row that another row shadows, or that names no way to reach it, would
// make the loader and the failure words disagree about a file.
TEST(PictureFormat, EveryRowIsAFormatOfItsOwnAndIsFoundByItsOwnKeys) {
  // Both sets live across the rows, so an insert that reports false means an earlier key already
  // claimed that format or extension.
  std::set<PictureFormat> formats;
  std::set<std::string_view> extensions;
  for (const PictureFormatRow& row : kPictureFormats) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_NE(row.format, PictureFormat::None);
    EXPECT_TRUE(formats.insert(row.format).second) << "the format has one row";
    EXPECT_FALSE(row.name.empty());
    EXPECT_EQ(PictureFormatName(row.format), row.name);
    EXPECT_FALSE(row.extensions[0].empty()) << "the usual extension comes first";
    for (std::string_view extension : row.extensions) {
      // An empty entry is an unused place in the row, not a key; taken as one, a second empty
      // entry would fail as a duplicate.
      if (extension.empty()) continue;
      // A key with a dot or a capital could not equal what DecoderExtension returns: ".png" would
      // come back from "a..png" as "png".
      EXPECT_EQ(DecoderExtension("a." + std::string(extension)), extension) << "in lower case, without its dot";
      EXPECT_TRUE(extensions.insert(extension).second) << extension << " chooses one decoder";
      EXPECT_EQ(FormatOfExtension(extension), row.format) << extension;
    }
    ASSERT_FALSE(row.signature.empty());
    EXPECT_LE(row.signature.size(), kLongestPictureSignature);
    EXPECT_EQ(FormatOfSignature(row.signature), row.format);
    for (const PictureFormatRow& other : kPictureFormats) {
      if (&other == &row) continue;
      // If one signature began with another, a file with the longer one would match both rows.
      // Each pair is compared in both orders; a shorter other signature comes whole out of substr
      // and so differs.
      EXPECT_NE(other.signature.substr(0, row.signature.size()), row.signature)
          << "the signature of " << other.name << " begins with this one";
    }
  }
  EXPECT_EQ(PictureFormatName(PictureFormat::None), "");
}

}  // namespace
}  // namespace pixharbor::test
