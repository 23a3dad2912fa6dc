// Killed programs' leftovers for the tests.
#include "killed_leftovers.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/open_folder.h"

namespace pixharbor::test {

namespace fs = std::filesystem;

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
  if (const char* before = ::getenv(name)) before_ = before;
  ::setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (before_) {
    ::setenv(name_.c_str(), before_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

StateSandbox::StateSandbox() : variable_("XDG_STATE_HOME", home_.Path().string()) {}

std::vector<std::string> StateSandbox::Ledgers() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Folder(), error)) {
    const std::string name = entry.path().filename().string();
    if (IsOwnFileName(name, kLedgerSuffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool InKilledChild(const std::function<bool()>& make) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(make() ? 0 : 1);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::shared_ptr<OpenFolder> OpenNeverClosed(const fs::path& folder) {
  auto* kept = new std::shared_ptr<OpenFolder>(OpenFolder::Open(folder.string()));
  return *kept;
}

bool LeaveReceiveFiles(const fs::path& folder, int ledgers, int filesPerLedger) {
  return InKilledChild([&] {
    for (int l = 0; l < ledgers; ++l) {
      const std::shared_ptr<OpenFolder> opened = OpenNeverClosed(folder);
      if (!opened) return false;
      for (int f = 0; f < filesPerLedger; ++f) {
        std::string name;
        int mark = OwnFileLedger::kNoMark;
        // The file's descriptor closes at once, which drops its lock, as a
        // kill does.
        if (opened->CreateReceiveFile(&name, &mark).Get() < 0 || mark == OwnFileLedger::kNoMark) return false;
      }
    }
    return true;
  });
}

std::vector<std::string> OwnPatternNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".pixharbor-", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pixharbor::test
