// The failure words through a real catalogue: a translation is shown, and a
// translation whose placeholders are wrong or hold formats shows them as
// text, with the facts put in where its names are right.
#include "failures/translation.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "failures/failure_reason.h"
#include "temp_dir.h"

namespace pixharbor {
namespace {

// A catalogue of the language "xx" made from `po` with msgfmt, in a locale
// folder of its own that the program's texts are then read from.
class Catalogue {
 public:
  explicit Catalogue(const std::string& po) {
    const std::filesystem::path messages = dir_.Path() / "xx" / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    test::WriteFile(dir_.Path() / "xx.po", po);
    const std::string command = std::string(PIXHARBOR_MSGFMT) + " -o '" + (messages / "pixharbor.mo").string() + "' '" +
                                (dir_.Path() / "xx.po").string() + "'";
    made_ = std::system(command.c_str()) == 0;
    // gettext reads LANGUAGE in any locale but C.
    ::setenv("LANGUAGE", "xx", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    UseTranslations(dir_.Path().c_str());
  }
  ~Catalogue() {
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
  bool Made() const { return made_; }

 private:
  test::TempDir dir_;
  bool made_ = false;
};

TEST(TranslationTest, ATranslationIsShownAndItsWrongPlaceholdersStayText) {
  if (std::string(PIXHARBOR_MSGFMT).find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "msgfmt (the gettext package) is missing";
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "the locale C.UTF-8 is missing";
  const Catalogue catalogue(
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "msgid \"the server answered {status}\"\nmsgstr \"der Server antwortete {status}\"\n\n"
      "msgid \"could not save: the folder {folder} does not exist\"\n"
      "msgstr \"%s%n%1$s {foldr} {folder {} {status} {folder}\"\n\n"
      "msgid \"the host was not found\"\nmsgstr \"{\"\n");
  ASSERT_TRUE(catalogue.Made()) << "msgfmt made no catalogue";

  FailureReason status;
  status.kind = FailureKind::HttpStatus;
  status.status = 404;
  EXPECT_EQ(ReasonText(status), "der Server antwortete 404");

  FailureReason save;
  save.kind = FailureKind::CannotSave;
  save.error = ENOENT;
  save.folder = "/x/%s{status}";
  EXPECT_EQ(ReasonText(save), "%s%n%1$s {foldr} {folder {} 0 /x/%s{status}");

  FailureReason host;
  host.kind = FailureKind::Fetch;
  host.fetch = HttpFailure::NameNotFound;
  EXPECT_EQ(ReasonText(host), "{");

  // A sentence the catalogue does not hold stays as written.
  FailureReason empty;
  empty.kind = FailureKind::EmptyPage;
  EXPECT_EQ(ReasonText(empty), "the server answered with an empty page");
}

}  // namespace
}  // namespace pixharbor
