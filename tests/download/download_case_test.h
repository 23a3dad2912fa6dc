// The single download's case table and its check: a case serves a body
// at an address, runs the download into a fresh folder that holds what the
// case says, and checks the hand-back and that the folder afterwards holds
// exactly what it held before plus at most the saved picture.  Shared by
// the tests on the ordinary file system and on mounted exFAT and NTFS.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "download/single_download.h"
#include "file_permissions.h"
#include "folder_snapshot.h"
#include "temp_dir.h"
#include "test_server.h"

namespace pixharbor::test {

enum class Serve {
  Bytes,         // `body` with `status`
  Redirect,      // a redirect to a second path that serves `body`
  CutOff,        // announces `body`, sends half of it and hangs up
  Large,         // `largeSize` bytes made on the fly, length announced
  LargeChunked,  // the same without an announced length
  Nothing,       // the address is used as it is, no handler
};

struct Case {
  const char* label;
  std::string lastSegment;  // the address's end, after "/<case>/"; the whole address for Serve::Nothing
  std::string body;
  Before before;
  DownloadResult::HandBack handBack;
  std::string savedName;  // name handed back, within the folder
  bool downloadOk = false;
  // The body appears under savedName as a new file.
  bool newFile = false;
  Serve serve = Serve::Bytes;
  int status = 200;
  std::uint64_t largeSize = 0;
  // A limit on the size of files this process may write (RLIMIT_FSIZE), to
  // make the disk "fill up" midway.
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

bool IsPicture(const std::string& path, const std::string& nameForDecoder);

class DownloadCaseTest : public testing::Test {
 protected:
  // Serves the case at "/c<index>/..." and returns the address to download.
  std::string ServeCase(const Case& c, int index);
  // Runs the case in a new folder inside `root_` (the system's temporary
  // folder when empty) and checks the hand-back and the folder afterwards:
  // what was there before is unchanged, at most the saved picture is new,
  // and no temporary file is left.  `beforeDownload` runs once the folder
  // holds what the case says (to make it read-only, say).
  void Check(const Case& c, int index, bool dropPermissionOverrides = false,
             const std::function<void(const std::filesystem::path&)>& beforeDownload = {});

  // The table of naming, numbering, retry-save and picture-test cases.
  std::vector<Case> NamingCases();
  // The cases of a folder that takes no new file: a new name, a taken name
  // and an identical file there; each leaves everything as it was.
  std::vector<Case> ReadOnlyFolderCases();
  // Whether the case plants symbolic links, which not every file system has.
  static bool PlantsLinks(const Case& c) { return !c.before.links.empty(); }

  TestServer server_;
  TempDir outside_;
  std::filesystem::path root_;
};

}  // namespace pixharbor::test
