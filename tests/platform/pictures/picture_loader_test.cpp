// The picture test: decoder by extension, content when there is none, and
// the refusal of pictures too large to decode.
#include "platform/pictures/picture_loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>

#include "temp_dir.h"
#include "test_pictures.h"
#include "text/picture_format.h"

namespace pixharbor::test {
namespace {

// On Linux ru_maxrss is in KiB. It is the highest value the process has reached and does not go
// down again, so what counts is the growth between two readings, not a single one.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An extension decides alone: good PNG bytes under a jpg name fail. Content is consulted when the
// name has no extension, and even then BMP is refused. A PNG cut in half must fail, so a promising
// start is not enough.
TEST(PictureLoaderTest, ChoosesTheDecoderByTheNamesExtension) {
  // Unequal sides, so that width and height mixed up would show.
  const std::string png = EncodedPicture("png", 12, 7);
  const std::string jpeg = EncodedPicture("jpeg", 12, 7);
  const std::string bmp = EncodedPicture("bmp", 12, 7);
  const std::string html = "<html><body><h1>404 Not Found</h1></body></html>\n";

  struct Case {
    const char* label;
    std::string bytes;
    std::string nameForDecoder;
    bool loads;
  };
  const Case cases[] = {
      {"png as png", png, "photo.png", true},
      {"jpeg as jpg", jpeg, "photo.jpg", true},
      {"jpeg as JPEG, case ignored", jpeg, "photo.JPEG", true},
      {"png under a jpg name", png, "photo.jpg", false},
      {"jpeg under a png name", jpeg, "photo.png", false},
      {"bmp under its own extension: not a decoder of ours", bmp, "photo.bmp", false},
      {"bmp without extension", bmp, ".png", false},
      {"extension no decoder claims", png, "photo.xyz", false},
      {"only the last extension counts", png, "photo.png.txt", false},
      {".png has no extension: png content", png, ".png", true},
      {".png has no extension: jpeg content", jpeg, ".png", true},
      {"name without a dot: judged by content", jpeg, "photo", true},
      {"html under a jpg name", html, "photo.jpg", false},
      {"html under a name without extension", html, ".png", false},
      {"empty file", "", "photo.png", false},
      {"empty file without extension", "", ".png", false},
      {"png cut in half", png.substr(0, png.size() / 2), "photo.png", false},
  };

  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The file on disk has a name without extension and is reused for each case. The decoder can
    // therefore be chosen only from nameForDecoder.
    const auto path = dir.Path() / "file";
    WriteFile(path, c.bytes);
    // Empty at the start of each case, so a refusal can be checked to have left it empty.
    PixbufPtr picture;
    EXPECT_EQ(LoadsAsPicture(path.string(), c.nameForDecoder, &picture), c.loads);
    if (c.loads) {
      // Stops here on a null picture, before GdkPixbuf is asked for its size.
      ASSERT_TRUE(picture);
      EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 12);
      EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 7);
    } else {
      EXPECT_FALSE(picture);
    }
  }
}

// A picture of `format` as an encoder writes it; empty for a format that
// has no sample here yet.
std::string SampleOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
      return EncodedPicture("jpeg", 12, 7);
    case PictureFormat::Png:
      return EncodedPicture("png", 12, 7);
    case PictureFormat::None:
      break;
  }
  return {};
}

// Each row of the table of formats against the decoders: a picture of the
// format starts with the row's signature, decodes under each of the row's
// extensions and under a name without one, and under the extension of
// any other row it is no picture.
TEST(PictureLoaderTest, EachFormatsSignatureExtensionsAndDecoderAgree) {
  TempDir dir;
  const auto path = dir.Path() / "file";
  for (const PictureFormatRow& row : kPictureFormats) {
    SCOPED_TRACE(std::string(row.name));
    const std::string sample = SampleOf(row.format);
    ASSERT_FALSE(sample.empty()) << "no sample picture of the format";
    EXPECT_EQ(std::string_view(sample).substr(0, row.signature.size()), row.signature);
    WriteFile(path, sample);
    EXPECT_TRUE(LoadsAsPicture(path.string(), "photo")) << "told by its signature";
    for (const PictureFormatRow& other : kPictureFormats) {
      for (std::string_view extension : other.extensions) {
        if (extension.empty()) continue;
        const std::string name = "photo." + std::string(extension);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& spelt : {name, upper})
          EXPECT_EQ(LoadsAsPicture(path.string(), spelt), other.format == row.format) << spelt;
      }
    }
  }
}

TEST(PictureLoaderTest, AFailedLoadKeepsThePreviousPicture) {
  TempDir dir;
  const auto good = dir.Path() / "good.png";
  const auto bad = dir.Path() / "bad.png";
  WriteFile(good, EncodedPicture("png", 5, 3));
  WriteFile(bad, "not a picture");

  PixbufPtr picture;
  ASSERT_TRUE(LoadsAsPicture(good.string(), "good.png", &picture));
  // Kept for comparing addresses. The same address afterwards shows that the failed load did not
  // replace the picture, first for unreadable content, then for a file that does not exist.
  GdkPixbuf* before = picture.get();
  EXPECT_FALSE(LoadsAsPicture(bad.string(), "bad.png", &picture));
  EXPECT_EQ(picture.get(), before);
  EXPECT_FALSE(LoadsAsPicture((dir.Path() / "missing.png").string(), "missing.png", &picture));
  EXPECT_EQ(picture.get(), before);
}

TEST(PictureLoaderTest, KeepsAFortyMegapixelPicture) {
  TempDir dir;
  const auto path = dir.Path() / "large.png";
  // 8000 x 5000 is 40,000,000 pixels, a size that must still load.
  WriteFile(path, FlatPng(8000, 5000));
  PixbufPtr picture;
  ASSERT_TRUE(LoadsAsPicture(path.string(), "large.png", &picture));
  EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 8000);
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 5000);
}

TEST(PictureLoaderTest, RefusesAPictureOverTheLimitWithoutDecodingIt) {
  // A complete, valid PNG of 16001 x 16000 pixels: decoded it would take
  // about 768 MB.  Only its header may be read.
  TempDir dir;
  const auto path = dir.Path() / "huge.png";
  WriteFile(path, FlatPng(16001, 16000));
  // Both ways to a decoder, by extension and by content, have to apply the limit.
  for (const char* name : {"huge.png", ".png"}) {
    SCOPED_TRACE(name);
    // Read anew for each name, so that growth from the first load is not charged to the second.
    const long peakBefore = PeakResidentKiB();
    PixbufPtr picture;
    EXPECT_FALSE(LoadsAsPicture(path.string(), name, &picture));
    EXPECT_FALSE(picture);
    // 64 * 1024 KiB is 64 MiB: room for reading the file, yet far below the 768 MB of a decode.
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024) << "the picture was decoded";
  }
}

}  // namespace
}  // namespace pixharbor::test
