// ScanPageText: picture addresses cut out of page text.
#include "search/page_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_scan_reference.h"

namespace pixharbor::test {
namespace {

using Urls = std::vector<std::string>;

struct Case {
  std::string page;
  Urls expected;
};

void ExpectScans(std::span<const Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(ScanPageText(c.page), c.expected) << testing::PrintToString(c.page);
  }
}

TEST(ScanPageTextTest, EdgeCases) {
  const Case cases[] = {
      {"img src=\"http://h/a.jpg\">", {"http://h/a.jpg"}},
      {"x=https://h/a.png;", {"https://h/a.png"}},
      {"https://h/a.jpg?w=1", {"https://h/a.jpg"}},
      {"http://h/a.jpg.png", {"http://h/a.jpg"}},
      {"http://h/a b.jpg", {"http://h/a b.jpg"}},
      {"http://h/x\" title \"y.jpg", {"http://h/x\" title \"y.jpg"}},
      {"http://h/a.JPG", {}},
      {"HTTP://h/a.jpg", {}},
      {"http://h/a.jpeg", {}},
      {"http://h/a.gif", {}},
      {"https://h/a.jpg<https://h/b.png", {"https://h/a.jpg", "https://h/b.png"}},
      {"http://h/a.jpg http://h/a.jpg", {"http://h/a.jpg", "http://h/a.jpg"}},
      {"http://h/a.pnghttp://h/b.jpg", {"http://h/a.png", "http://h/b.jpg"}},
      {"http://h/a.png", {"http://h/a.png"}},
      {".jpg", {}},
      {"", {}},
      {"h", {}},
      {".", {}},
      {"no marker at all", {}},
      {"http://h/a.jp", {}},
      {"http://h/a", {}},
      // Every byte but the five breakers may sit inside an address.
      {"http://h/?&#%'\"\t\r\x01\x7F\xC3\xA9/a.jpg", {"http://h/?&#%'\"\t\r\x01\x7F\xC3\xA9/a.jpg"}},
      {std::string("http://h/\0a.png", 15), {std::string("http://h/\0a.png", 15)}},
      // A scheme marker must be whole: no shorter or broken forms.
      {"https:/h/a.jpg", {}},
      {"http:/h/a.jpg", {}},
      {"http//h/a.jpg", {}},
      {"https//h/a.jpg", {}},
      {"hhttp://h/a.jpg", {"http://h/a.jpg"}},
      {"://h/a.jpg", {}},
      // The "&quot;" around addresses in scripts holds a breaker, ";".
      {"{&quot;murl&quot;:&quot;https://h/a.jpg&quot;}", {"https://h/a.jpg"}},
      {"&quot;https://h/a&quot;.jpg", {}},
      // Escaped slashes are not an address.
      {"https:\\/\\/h\\/a.jpg", {}},
  };
  ExpectScans(cases);
}

TEST(ScanPageTextTest, EachBreakerEndsAnAddress) {
  // The filler puts the breaker both near the end and well inside a long page.
  for (const std::string filler : {"", "                                        "}) {
    for (const char breaker : std::string_view("<>;=,")) {
      const std::string page = std::string("http://h/a") + breaker + "b.jpg" + filler;
      EXPECT_EQ(ScanPageText(page), Urls{}) << page;
      // A new start marker after the breaker opens a new address.
      const std::string restarted = std::string("http://h/a") + breaker + "https://g/b.png" + filler;
      EXPECT_EQ(ScanPageText(restarted), Urls{"https://g/b.png"}) << restarted;
    }
  }
}

TEST(ScanPageTextTest, StartMarkerMovesTheStart) {
  const Case cases[] = {
      {"http://h/x/http://g/b.jpg", {"http://g/b.jpg"}},
      {"http://h/ahttps://g/b.png", {"https://g/b.png"}},
      {"https://h/http://g/b.jpg", {"http://g/b.jpg"}},
      {"http://http://https://g/b.jpg", {"https://g/b.jpg"}},
      {"http://h/p?u=http://g/b.jpg", {"http://g/b.jpg"}},
      {"https://h/a=b.jpg http://g/c.png", {"http://g/c.png"}},
      // Once an address is cut, an end marker without a new start gives nothing.
      {"http://h/a.jpg/b.png x.jpg", {"http://h/a.jpg"}},
      {"http://h/a,b.jpg", {}},
  };
  ExpectScans(cases);
}

TEST(ScanPageTextTest, LongPagesAcrossBlockEdges) {
  // Addresses at every offset of a block, with filler the scan must skip.
  for (std::size_t pad = 0; pad < 40; ++pad) {
    const std::string filler(pad, 'x');
    const std::string page = filler + "http://h/a.jpg" + filler + "<" + filler + "https://g/" + filler + ".png" +
                             filler + "http://h/" + filler + "=" + filler + ".jpg";
    EXPECT_EQ(ScanPageText(page), (Urls{"http://h/a.jpg", "https://g/" + filler + ".png"})) << "pad " << pad;
  }
}

// The scanner skips to the bytes that matter; the walk of the rules looks
// at every position.  Both must agree on every page.
TEST(ScanPageTextTest, AgreesWithTheBytewiseWalkOnRandomPages) {
  const std::vector<std::string> pieces = {"http://", "https://", "http:/", "h", "ht", "http", ".jpg", ".png",
                                           ".jp",     ".pn",      ".",      "<", ">",  ";",    "=",    ",",
                                           "a",       "g",        "p",      "j", " ",  "\"",   "/",    "&quot;"};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string page;
    for (int n = count(random); n > 0; --n) page += pieces[pick(random)];
    const std::vector<std::string_view> expected = test::ReferenceScan(page);
    ASSERT_EQ(ScanPageText(page), Urls(expected.begin(), expected.end())) << page;
  }
}

TEST(ScanPageTextTest, CandidatesPointIntoThePage) {
  const std::string page = "<img src=\"https://h/a.png\"><a href=\"http://g/b.jpg\">";
  std::vector<std::string_view> seen;
  ScanPageText(page, [&seen](std::string_view candidate) { seen.push_back(candidate); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].data(), page.data() + page.find("https://"));
  EXPECT_EQ(seen[1], "http://g/b.jpg");
}

TEST(NextInterestingByteTest, FindsEachMatteringByteAtEveryOffset) {
  for (const char c : std::string_view("h.<>;=,")) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string page(80, 'x');
      page[at] = c;
      EXPECT_EQ(detail::NextInterestingByte(page, 0), at) << c << " at " << at;
      EXPECT_EQ(detail::NextInterestingByte(page, at), at);
      EXPECT_EQ(detail::NextInterestingByte(page, at + 1), page.size());
    }
  }
}

TEST(NextInterestingByteTest, SkipsEveryOtherByte) {
  std::string others;
  for (int c = 0; c < 256; ++c) {
    if (std::string_view("h.<>;=,").find(static_cast<char>(c)) == std::string_view::npos) {
      others += static_cast<char>(c);
    }
  }
  EXPECT_EQ(detail::NextInterestingByte(others, 0), others.size());
  EXPECT_EQ(detail::NextInterestingByte(others + ",", 0), others.size());
  EXPECT_EQ(detail::NextInterestingByte("", 0), 0u);
  EXPECT_EQ(detail::NextInterestingByte("abc", 7), 3u);
}

TEST(NextStartMarkerTest, FindsTheFirstWholeMarkerAtEveryOffset) {
  // Near misses first: they share the bytes the skip looks at, or most of a marker.
  const std::string decoys = "help hoop http:/ https:/ httpx ";
  for (const std::string marker : {"http://", "https://"}) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::string page = decoys + std::string(at, 'x') + marker + std::string(at % 13, 'y');
      const std::size_t expected = decoys.size() + at;
      EXPECT_EQ(detail::NextStartMarker(page, 0), expected) << page;
      EXPECT_EQ(detail::NextStartMarker(page, expected), expected) << page;
      EXPECT_EQ(detail::NextStartMarker(page, expected + 1), page.size()) << page;
      // Cut one byte short, the marker is no marker.
      page.resize(expected + marker.size() - 1);
      EXPECT_EQ(detail::NextStartMarker(page, 0), page.size()) << page;
    }
  }
  EXPECT_EQ(detail::NextStartMarker("", 0), 0u);
  EXPECT_EQ(detail::NextStartMarker("http://", 9), 7u);
}

}  // namespace
}  // namespace pixharbor::test
