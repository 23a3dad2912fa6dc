// Tests of the extension rule: which part of a name is its extension, and
// which decoder each extension chooses.
#include "platform/pictures/picture_format.h"

#include <gtest/gtest.h>

namespace pixharbor::test {
namespace {

// A dot in first place starts no extension, so ".png" has none, while the second dot of "..png"
// does. Lower-casing touches ASCII letters alone: in the last case the two bytes C3 89 stay as
// they are and just the G changes.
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

// FormatOfExtension ignores case by itself, so it does not depend on DecoderExtension having
// lowered the text. The match is on the whole extension: "jpe", "jpgx" and "png " with its blank
// all give None.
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

}  // namespace
}  // namespace pixharbor::test
