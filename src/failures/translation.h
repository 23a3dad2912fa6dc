// The program's texts in the user's language, the GNU gettext way: a text
// marked N_() is taken out into po/pixharbor.pot where it stands (a row of
// a table), and looked up in the catalogue when it is shown, with _().
// Without a catalogue for the user's language a text stays as written.
#pragma once

namespace pixharbor {

// The catalogue's name: <locale folder>/<language>/LC_MESSAGES/pixharbor.mo.
inline constexpr const char* kTextDomain = "pixharbor";

// `text` in the user's language: its translation in the program's
// catalogue, or `text` itself.
const char* Translated(const char* text);

// Makes the program's catalogues be read from `localeFolder` and its texts
// the process's default domain.  Once, at the start.
void UseTranslations(const char* localeFolder);

}  // namespace pixharbor

// Marks a text for translation and translates it where it is used.
#define _(text) ::pixharbor::Translated(text)
// Marks a text for translation where it is only stored (the rows of a
// table); _() or Translated translates it where it is used.
#define N_(text) text
