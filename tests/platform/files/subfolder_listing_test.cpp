// The subfolders of a folder, listed in a child process and read back.
#include "platform/files/subfolder_listing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace pixharbor {
namespace {

// Checks both halves of listing subfolders: the parser on handmade answers, then a real child
// process whose output goes through that same parser. An answer begins with C, followed by names
// that each end in a NUL; one that begins otherwise, breaks off inside a name or holds an empty
// name gives no names and is not complete.
TEST(ReadListing, TakesOnlyAWholeCompleteAnswer) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* label;
    std::string answer;
    bool complete;
    Names names;
  };
  // The explicit lengths keep the NULs: built from the bare literal, Ca\0bc\0 would stop after Ca
  // and become a cut name.
  const Case cases[] = {
      {"complete", std::string("Ca\0bc\0", 6), true, Names{"a", "bc"}},
      {"complete and empty", "C", true, Names{}},
      {"cut short by its bounds", std::string("Ia\0", 3), false, Names{}},
      {"nothing: the child ended early", "", false, Names{}},
      {"cut in the middle of a name", std::string("Ca\0b", 4), false, Names{}},
      {"an empty name", std::string("Ca\0\0", 4), false, Names{}},
      {"not an answer", "xyz", false, Names{}},
  };
  for (const Case& c : cases) {
    const FolderListing listing = ReadListing(c.answer);
    EXPECT_EQ(listing.complete, c.complete) << c.label;
    EXPECT_EQ(listing.names, c.names) << c.label;
  }
}

TEST(StartListingProcess, AnswersWhatTheFolderHolds) {
  test::TempDir dir;
  for (const char* folder : {"b", "a", ".hidden", "c d"}) std::filesystem::create_directory(dir.Path() / folder);
  test::WriteFile(dir.Path() / "file", "not a folder");
  const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const ListingProcess process = StartListingProcess(dir.Folder(), false, 100, later);
  ASSERT_GT(process.pid, 0);
  std::string answer;
  char buffer[256];
  // Reads until the child's end is closed, so the answer is whole before the child is waited for.
  for (ssize_t n; (n = ::read(process.output, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(process.output);
  int status = 0;
  ASSERT_EQ(::waitpid(process.pid, &status, 0), process.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const FolderListing listing = ReadListing(answer);
  EXPECT_TRUE(listing.complete);
  // In order although b was made before a; the hidden folder and the plain file are left out.
  EXPECT_EQ(listing.names, (std::vector<std::string>{"a", "b", "c d"}));
  EXPECT_EQ(listing.names, ListSubfolders(dir.Folder(), false, 100, later).names);
}

}  // namespace
}  // namespace pixharbor
