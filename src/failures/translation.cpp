#include "failures/translation.h"

#include <libintl.h>

namespace pixharbor {

const char* Translated(const char* text) { return ::dgettext(kTextDomain, text); }

void UseTranslations(const char* localeFolder) {
  ::bindtextdomain(kTextDomain, localeFolder);
  // The window takes UTF-8, whatever the locale's own character set.
  ::bind_textdomain_codeset(kTextDomain, "UTF-8");
  ::textdomain(kTextDomain);
}

}  // namespace pixharbor
