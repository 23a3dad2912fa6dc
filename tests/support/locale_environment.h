// Locales for tests: whether one is generated on this machine, this
// process's number formatting switched to one for a while, and the
// environment that starts a program in one.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace pixharbor::test {

// Whether the C library can load the locale `name` ("de_DE.UTF-8"): the
// test command generates those the tests use, other machines may lack them.
inline bool LocaleAvailable(const std::string& name) {
  const locale_t loaded = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (loaded == nullptr) return false;
  freelocale(loaded);
  return true;
}

// LC_NUMERIC of this process set to `name` for the object's life, as GTK
// sets it from the environment when it starts; Active() is false (and
// nothing changed) when the locale is missing.
class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const std::string& name) : before_(setlocale(LC_NUMERIC, nullptr)) {
    active_ = setlocale(LC_NUMERIC, name.c_str()) != nullptr;
  }
  ~ScopedNumericLocale() { setlocale(LC_NUMERIC, before_.c_str()); }
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

  bool Active() const { return active_; }

 private:
  std::string before_;
  bool active_ = false;
};

// The environment of the processes this one starts, for the object's life:
// LANG set to `name` and every variable that would override it (LC_ALL,
// each LC_ category, LANGUAGE) cleared; all restored afterwards.
class LocaleEnvironment {
 public:
  explicit LocaleEnvironment(const std::string& name) {
    for (const char* variable :
         {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
          "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANGUAGE", "LANG"}) {
      const char* value = getenv(variable);
      saved_[variable] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(variable);
    }
    setenv("LANG", name.c_str(), 1);
  }
  ~LocaleEnvironment() {
    for (const auto& [variable, value] : saved_) {
      if (value) {
        setenv(variable.c_str(), value->c_str(), 1);
      } else {
        unsetenv(variable.c_str());
      }
    }
  }
  LocaleEnvironment(const LocaleEnvironment&) = delete;
  LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pixharbor::test
