// Tests of the download run's folder rules: the program's own folder and
// the output folder as the run reads its field.
#include "app/run_folders.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/executable_path.h"

namespace pixharbor::test {
namespace {

// The cut is made on the text alone: "a/b" keeps "a/", and a path with no slash gives the empty
// string, not "./".
TEST(OwnFolderOf, IsThePathUpToAndIncludingItsLastSlash) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"/usr/bin/pixharbor", "/usr/bin/"},
      {"/pixharbor", "/"},
      {"/", "/"},
      {"/opt/p/", "/opt/p/"},
      {"a/b", "a/"},
      {"a//b", "a//"},  // spelt as it is: SameFolder compares the folders themselves
      {"pixharbor", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnFolderOf(c.path), c.folder) << c.path;
}

// Checked against the path of the running test program itself, so no folder name is fixed here.
TEST(OwnFolder, IsTheFolderOfThisExecutable) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  const std::string folder = OwnFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // With a start of 0, rfind can match only at the very beginning, which makes this a prefix test.
  EXPECT_EQ(path.rfind(folder, 0), 0u) << folder << " is not the start of " << path;
  // The prefix test alone would also accept a folder further up: for /a/b/prog, "/a/" is a prefix
  // too, but a slash still follows it.
  EXPECT_EQ(path.find('/', folder.size()), std::string::npos) << "only the file's name follows " << folder;
}

// A null and an empty pictures folder both fall back to the home folder. The slash is added only
// where it is missing, so a home of "/" stays "/" and does not become "//".
TEST(StartFolderText, IsThePicturesFolderElseTheHomeFolderWithAFinalSlash) {
  struct Case {
    const char* pictures;
    const char* home;
    const char* text;
  };
  const Case cases[] = {
      {"/home/u/Pictures", "/home/u", "/home/u/Pictures/"},
      {"/home/u/Bilder/", "/home/u", "/home/u/Bilder/"},
      {nullptr, "/home/u", "/home/u/"},
      {"", "/home/u", "/home/u/"},
      {nullptr, "/", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartFolderText(c.pictures, c.home), c.text) << (c.pictures != nullptr ? c.pictures : "(none)");
}

// A make error of 0 or EEXIST means the folder should be there, so the open error gives the
// reason; with any other make error that one is told, and the open error that follows from it is
// left out.
TEST(FolderRefusal, TellsTheCauseThatStoppedTheRun) {
  struct Case {
    int makeError;
    int openError;
    const char* reason;
  };
  // Errors with the same meaning for the user share a wording, as EACCES and EPERM do; one without
  // a wording shows its number, as EIO does with 5.
  const Case cases[] = {
      {ENOENT, ENOENT, "cannot make the folder /a/b/: the folder /a/ does not exist"},
      {EROFS, ENOENT, "cannot make the folder /a/b/: the disk is read-only"},
      {EACCES, ENOENT, "cannot make the folder /a/b/: no permission to make folders in /a/"},
      {ENOTDIR, ENOTDIR, "cannot make the folder /a/b/: a part of /a/ is not a folder"},
      {ENOSPC, ENOENT, "cannot make the folder /a/b/: the disk is full"},
      {EEXIST, ENOTDIR, "cannot open the folder /a/b/: it is not a folder"},
      {0, EACCES, "cannot open the folder /a/b/: no permission"},
      {EEXIST, EIO, "cannot open the folder /a/b/: error 5"},
      {EPERM, ENOENT, "cannot make the folder /a/b/: no permission to make folders in /a/"},
      {EDQUOT, ENOENT, "cannot make the folder /a/b/: the disk is full"},
      {ENAMETOOLONG, ENOENT, "cannot make the folder /a/b/: the name is too long"},
      {EIO, ENOENT, "cannot make the folder /a/b/: error 5"},
      {0, ENOENT, "cannot open the folder /a/b/: it does not exist"},
      {EEXIST, EPERM, "cannot open the folder /a/b/: no permission"},
      {0, ELOOP, "cannot open the folder /a/b/: too many links"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderRefusal("/a/b/", c.makeError, c.openError), c.reason);
  // The parent named in the reason has edge cases: directly under the root it is "/", and for a
  // relative name with no parent it is "./".
  EXPECT_EQ(FolderRefusal("/b/", ENOENT, ENOENT), "cannot make the folder /b/: the folder / does not exist");
  EXPECT_EQ(FolderRefusal("b/", EACCES, ENOENT), "cannot make the folder b/: no permission to make folders in ./");
}

// The tilde stands for the home folder only when alone or right before a slash, so
// "~other/pictures" stays as typed. Empty text gives the root, and a relative folder stays
// relative.
TEST(OutputFolderOf, ExpandsTheHomeFolderAndEndsInASlash) {
  struct Case {
    const char* text;
    const char* folder;
  };
  const Case cases[] = {
      {"/tmp/pictures", "/tmp/pictures/"},
      {"/tmp/pictures/", "/tmp/pictures/"},
      {"", "/"},
      {"~", "/home/u/"},
      {"~/pictures", "/home/u/pictures/"},
      {"~other/pictures", "~other/pictures/"},
      {"relative", "relative/"},
      {" /tmp/x ", " /tmp/x /"},  // the field's text as typed, blanks and all
  };
  for (const Case& c : cases) EXPECT_EQ(OutputFolderOf(c.text, "/home/u"), c.folder) << c.text;
}

}  // namespace
}  // namespace pixharbor::test
