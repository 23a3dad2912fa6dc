// Folder names completed in an entry, a leading "~" included.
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

// Builds a small folder tree for each test and checks which folders are offered for the text in an
// entry. The tests set the entry's text and read Candidates(), or call SubfolderNames directly to
// check its limits. The tree mixes nested, hidden and differently cased folders with a file and
// two links, so the expected lists show what counts as a folder. GTK is set up first because the
// tests create entries.
class FolderCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGtk();
    for (const char* folder : {"alpha/inner", "alps", "beta", ".cache", "Alpha2"})
      fs::create_directories(dir_.Path() / folder);
    std::ofstream(dir_.Path() / "alpine.txt") << "not a folder";
    fs::create_directory_symlink(dir_.Path() / "beta", dir_.Path() / "betalink");
    // This link and alpine.txt both begin with "al", so the "/al" case would list them if files or
    // links to files were offered.
    fs::create_symlink(dir_.Path() / "alpine.txt", dir_.Path() / "alplink");
  }
  test::TempDir dir_;
};

TEST_F(FolderCompletionTest, OffersTheSubfoldersThatBeginWithTheTypedName) {
  Gtk::Entry entry;
  FolderCompletion completion(entry);
  const std::string t = dir_.Path().string();
  const char* savedHome = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string oldHome = savedHome != nullptr ? savedHome : "";
  setenv("HOME", t.c_str(), 1);
  struct Case {
    std::string typed;
    std::vector<std::string> offered;
  };
  // Capitals sort first, so Alpha2 precedes alpha, and .cache appears only once the dot is typed.
  // Without a final slash "alpha" is still a name to complete; with one, its subfolders are
  // listed.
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
    // EXPECT rather than ASSERT keeps the loop going to the line that restores HOME.
    EXPECT_EQ(completion.Candidates(), c.offered) << c.typed;
  }
  if (savedHome != nullptr) setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(FolderCompletionTest, AHugeFolderCostsABoundedList) {
  const fs::path many = dir_.Path() / "many";
  for (int i = 0; i < 1200; ++i) {
    char name[16];
    // Zero padding makes name order equal number order, so the first 1000 of the 1200 end at
    // d0999.
    std::snprintf(name, sizeof name, "d%04d", i);
    fs::create_directories(many / name);
  }
  const auto names =
      SubfolderNames(many.string(), false, FolderCompletion::kMaxFolders, FolderCompletion::kMaxEntriesRead);
  ASSERT_EQ(names.size(), FolderCompletion::kMaxFolders);
  EXPECT_EQ(names.front(), "d0000");
  EXPECT_EQ(names.back(), "d0999");
  // At most the entries it may read.
  EXPECT_LE(SubfolderNames(many.string(), false, 1000, 10).size(), 10u);
}

TEST_F(FolderCompletionTest, TextSetByTheProgramIsCompletedOnlyWhenTyped) {
  Gtk::Entry entry;
  FolderCompletion completion(entry);
  const std::string t = dir_.Path().string();
  completion.SetText(t + "/al");
  // Both candidates begin with "alp", so filling in their common prefix would have left "/alp"
  // here.
  EXPECT_EQ(entry.get_text(), t + "/al") << "nothing filled in";
  EXPECT_TRUE(entry.get_completion()) << "the completion is back for what the user types";
  EXPECT_EQ(completion.Candidates(), (std::vector<std::string>{t + "/alpha/", t + "/alps/"}));
}

}  // namespace
}  // namespace pixharbor
