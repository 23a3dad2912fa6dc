// What a body that is no picture looks like, told from its first bytes.
#include "platform/pictures/content_kind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "temp_dir.h"

namespace pixharbor {
namespace {

TEST(ContentKindTest, ABodyIsToldByItsFirstBytes) {
  const std::pair<std::string, ContentKind> cases[] = {
      {"", ContentKind::Empty},
      {"\xFF\xD8\xFF\xE0 cut", ContentKind::Picture},
      {"\x89PNG\r\n\x1A\n...", ContentKind::Picture},
      {"\x89PNG\r\n\x1A", ContentKind::Unknown},
      {"GIF89a....", ContentKind::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ContentKind::Webp},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), ContentKind::Bmp},
      {"BMW cars", ContentKind::Text},
      {std::string("II*\0\x08\0\0\0", 8), ContentKind::Tiff},
      {std::string("\0\0\0\x1C"
                   "ftypavif",
                   12),
       ContentKind::Avif},
      {"%PDF-1.7", ContentKind::Pdf},
      {"\xEF\xBB\xBF  <!DOCTYPE html><html>", ContentKind::Html},
      {"<HTML><BODY>Not Found</BODY></HTML>", ContentKind::Html},
      {"\n<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", ContentKind::Svg},
      {"<?xml version=\"1.0\"?><feed/>", ContentKind::Xml},
      {"{\"error\": \"quota\"}\n", ContentKind::Text},
      {std::string("\x01\x02\x03\0garbage", 11), ContentKind::Unknown},
  };
  for (const auto& [head, kind] : cases) EXPECT_EQ(ContentKindOf(head, head.size()), kind) << head;
}

TEST(ContentKindTest, TheHeadIsTheFilesFirstBytes) {
  test::TempDir dir;
  const std::string path = (dir.Path() / "body").string();
  std::string bytes(kContentSniffBytes + 10, 'x');
  bytes[0] = '<';
  { std::ofstream(path, std::ios::binary) << bytes; }
  EXPECT_EQ(ReadHead(path), bytes.substr(0, kContentSniffBytes));
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "GIF89a"; }
  EXPECT_EQ(ReadHead(path), "GIF89a");
  EXPECT_EQ(ReadHead((dir.Path() / "missing").string()), "");
  EXPECT_EQ(ReadHead(dir.Folder()), "") << "a folder has no bytes to read";
}

}  // namespace
}  // namespace pixharbor
