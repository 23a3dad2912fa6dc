// The placeholders of a sentence: filled in whole, from facts that are never
// read as a format, whatever the sentence (a translator's included) holds.
#include "failures/placeholders.h"

#include <gtest/gtest.h>

namespace pixharbor {
namespace {

TEST(PlaceholdersTest, EveryKnownPlaceholderIsFilledAndNothingElse) {
  struct Case {
    const char* sentence;
    const char* filled;
  };
  // The facts: folder "/x/{size}%s", size "5 MiB", empty "".
  const Case cases[] = {
      {"the folder {folder} is full", "the folder /x/{size}%s is full"},
      {"{size}{size}", "5 MiB5 MiB"},
      {"{empty}", ""},
      {"no placeholder", "no placeholder"},
      {"", ""},
      // A sentence whose placeholder is misspelt, unknown, unclosed or
      // holds a format of printf's keeps it as text.
      {"{folders} and {Folder}", "{folders} and {Folder}"},
      {"{} and {{folder}}", "{} and {/x/{size}%s}"},
      {"{folder", "{folder"},
      {"end {", "end {"},
      {"{fol{folder}", "{fol/x/{size}%s"},
      {"}folder{", "}folder{"},
      {"%s %n %1$s {size}", "%s %n %1$s 5 MiB"},
      {"{ folder}", "{ folder}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FillPlaceholders(c.sentence, {{"folder", "/x/{size}%s"}, {"size", "5 MiB"}, {"empty", ""}}), c.filled)
        << c.sentence;
}

TEST(PlaceholdersTest, ASentenceOfAnyBytesIsCopiedAsItIs) {
  std::string sentence;
  for (int byte = 0; byte < 256; ++byte) sentence += static_cast<char>(byte);
  sentence += std::string("\0{folder}\0", 10);
  std::string expected = sentence.substr(0, 256) + std::string("\0/x\0", 4);
  EXPECT_EQ(FillPlaceholders(sentence, {{"folder", "/x"}}), expected);
}

}  // namespace
}  // namespace pixharbor
