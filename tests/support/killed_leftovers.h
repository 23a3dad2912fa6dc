// What killed programs leave, made for a test: a program's own calls run in
// a child process that then ends without tidying up, as a kill ends it, and
// the user's own state folder for one test.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace pixharbor {
class OpenFolder;
}

namespace pixharbor::test {

// An environment variable set for one test, restored afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// The program's state folder for one test: XDG_STATE_HOME is a folder of
// its own, so the ledgers found there are the test's alone.
class StateSandbox {
 public:
  StateSandbox();
  // $XDG_STATE_HOME.
  const std::filesystem::path& Home() const { return home_.Path(); }
  // $XDG_STATE_HOME/pixharbor.
  std::filesystem::path Folder() const { return home_.Path() / "pixharbor"; }
  // The ledgers in it, by name.
  std::vector<std::string> Ledgers() const;

 private:
  TempDir home_;
  ScopedVariable variable_;
};

// Runs `make` in a child process that then ends at once with _exit, its
// files open and its objects never destroyed; false when the child failed
// (`make` returned false or the child died otherwise).
bool InKilledChild(const std::function<bool()>& make);

// Opens `folder` for a killed child: one reference is kept for good, so
// the folder and its ledger are never closed, as a killed program's are
// not.  Null when it cannot be opened.
std::shared_ptr<OpenFolder> OpenNeverClosed(const std::filesystem::path& folder);

// In a killed child: `ledgers` open folders of `folder`, each with
// `filesPerLedger` hidden receive files.
bool LeaveReceiveFiles(const std::filesystem::path& folder, int ledgers, int filesPerLedger);

// The names in `folder` that are ours by their pattern.
std::vector<std::string> OwnPatternNames(const std::filesystem::path& folder);

}  // namespace pixharbor::test
