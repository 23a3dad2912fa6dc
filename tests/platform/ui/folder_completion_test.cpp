// Folder names completed in an entry, a leading "~" included, and listings
// held until released.
#include "platform/ui/folder_completion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "gtk_fixture.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so every test gets its own folder tree and
// may add to it, as the one with 1200 folders does.
class FolderCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    // The last three names hold a newline, an escape byte and a byte that is not UTF-8. They begin
    // with "al" yet appear in no expected list, so every "al" case also checks that such names are
    // left out.
    for (const char* folder : {"alpha/inner", "alps", "beta", ".cache", "Alpha2", "al\nps", "al\x1b[2J", "al\xff"})
      fs::create_directories(dir_.Path() / folder);
    std::ofstream(dir_.Path() / "alpine.txt") << "not a folder";
    // A link to a folder is expected among the offers, while "alplink", which leads to a file, is
    // not, although "alp" would match it.
    fs::create_directory_symlink(dir_.Path() / "beta", dir_.Path() / "betalink");
    fs::create_symlink(dir_.Path() / "alpine.txt", dir_.Path() / "alplink");
  }
  test::TempDir dir_;
};

TEST_F(FolderCompletionTest, OffersTheSubfoldersThatBeginWithTheTypedName) {
  Gtk::Entry entry;
  FolderCompletion completion(entry);
  const std::string t = dir_.Path().string();
  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome != nullptr ? savedHome : "";
  // "~" has to lead to the test's own tree for the last two cases; their offers keep the "~" as
  // typed instead of the full path.
  setenv("HOME", t.c_str(), 1);
  struct Case {
    std::string typed;
    std::vector<std::string> offered;
  };
  // The text up to the last slash names the folder to list and the rest is the beginning to match:
  // "/alpha" offers "alpha/" itself, "/alpha/" what is inside it. Hidden folders come only once
  // the dot is typed, and capitals sort before small letters.
  const Case cases[] = {
      {"", {}},
      {"alp", {}},  // no folder typed yet
      {t + "/", {t + "/Alpha2/", t + "/alpha/", t + "/alps/", t + "/beta/", t + "/betalink/"}},
      {t + "/al", {t + "/alpha/", t + "/alps/"}},
      {t + "/alph", {t + "/alpha/"}},  // names compare with their case
      {t + "/alpha", {t + "/alpha/"}},
      {t + "/alpha/", {t + "/alpha/inner/"}},
      {t + "/alpha/inner/", {}},
      {t + "/.", {t + "/.cache/"}},
      {t + "/x", {}},
      {t + "/missing/", {}},
      {t + "/alpine.txt/", {}},
      {"~/al", {"~/alpha/", "~/alps/"}},
      {"~/alpha/", {"~/alpha/inner/"}},
  };
  for (const Case& c : cases) {
    entry.set_text(c.typed);
    // The listing arrives through the main loop, so the candidates are compared only after it is
    // in; text that names no folder must reach this state too.
    ASSERT_TRUE(test::PumpUntil([&] { return completion.Listed(); })) << c.typed;
    EXPECT_EQ(completion.Candidates(), c.offered) << c.typed;
    // The entry is in no window, so it cannot have the focus.
    EXPECT_EQ(completion.Offer(), "") << "nothing is offered in a field without the focus";
  }
  if (savedHome != nullptr) setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(FolderCompletionTest, AListingCutByItsBoundsHasNoNames) {
  const fs::path many = dir_.Path() / "many";
  for (int i = 0; i < 1200; ++i) {
    char name[16];
    // Four padded digits make the order by name the order by number, so the first and last names
    // are known.
    std::snprintf(name, sizeof name, "d%04d", i);
    fs::create_directories(many / name);
  }
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // The bound equals the number of folders: reaching it exactly still counts as complete.
  const FolderListing whole = ListSubfolders(many.string(), false, 1200, later);
  EXPECT_TRUE(whole.complete);
  ASSERT_EQ(whole.names.size(), 1200u);
  EXPECT_EQ(whole.names.front(), "d0000");
  EXPECT_EQ(whole.names.back(), "d1199");
  // A part of the names would give a wrong common beginning: none at all.
  struct Case {
    const char* label;
    std::size_t maxEntries;
    std::chrono::steady_clock::time_point deadline;
  };
  // Each case breaks one bound alone: 1199 is one entry short with an hour left, and the other has
  // room for all 1200 but a deadline already reached.
  for (const Case& c : {Case{"entries", 1199, later}, Case{"time", 1200, std::chrono::steady_clock::now()}}) {
    const FolderListing cut = ListSubfolders(many.string(), false, c.maxEntries, c.deadline);
    EXPECT_FALSE(cut.complete) << c.label;
    EXPECT_TRUE(cut.names.empty()) << c.label;
  }
  // In the field, a cut list offers nothing.
  test::TempDir huge;
  // The "<=" makes one folder more than the bound allows.
  for (std::size_t i = 0; i <= FolderCompletion::kMaxEntriesRead; ++i)
    fs::create_directory(huge.Path() / ("dir" + std::to_string(i)));
  Gtk::Entry entry;
  FolderCompletion completion(entry);
  entry.set_text(huge.Folder() + "dir");
  ASSERT_TRUE(test::PumpUntil([&] { return completion.Listed(); }));
  EXPECT_TRUE(completion.Candidates().empty());
}

TEST_F(FolderCompletionTest, TextSetByTheProgramIsCompletedOnlyWhenTyped) {
  Gtk::Entry entry;
  FolderCompletion completion(entry);
  const std::string t = dir_.Path().string();
  completion.SetText(t + "/al");
  EXPECT_EQ(entry.get_text(), t + "/al") << "nothing filled in";
  ASSERT_TRUE(test::PumpUntil([&] { return completion.Listed(); }));
  // Checked again because the arriving listing could change the text too: "alpha" and "alps" share
  // "alp", so a completion would show here as an added "p".
  EXPECT_EQ(entry.get_text(), t + "/al") << "nothing filled in";
  EXPECT_EQ(completion.Candidates(), (std::vector<std::string>{t + "/alpha/", t + "/alps/"}));
}

TEST_F(FolderCompletionTest, HeldListingsStartWhenReleased) {
  Gtk::Entry heldEntry, freeEntry;
  FolderCompletion held(heldEntry), free(freeEntry);
  const std::string t = dir_.Path().string();
  // The hold has to come before the text, which would otherwise start a listing at once.
  held.HoldListings();
  held.SetText(t + "/al");
  free.SetText(t + "/al");
  // The same folder listed for the other entry: a listing of the held one
  // would have had its time, but none was started.
  ASSERT_TRUE(test::PumpUntil([&] { return free.Listed(); }));
  EXPECT_FALSE(held.Listed());
  // The text is not set again: the release alone must start the listing for what was set during
  // the hold.
  held.ReleaseListings();
  ASSERT_TRUE(test::PumpUntil([&] { return held.Listed(); }));
  EXPECT_EQ(held.Candidates(), (std::vector<std::string>{t + "/alpha/", t + "/alps/"}));
}

}  // namespace
}  // namespace pixharbor
