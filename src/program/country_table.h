// The country label and interface language for a user interface language id (the id the
// POSIX locale maps to).
#pragma once

#include <functional>
#include <string>

struct CountryChoice {
  std::string label;      // "Spain", or "Unknown--" + the id for an id not in the table
  int languageIndex = 0;  // 0 to 19 in combo order; 0 (English) for an unknown language
};

// An id the table does not list takes the interface language of its primary language
// (id & 0x3FF); its label stays "Unknown--" + id.
CountryChoice countryForLanguageId(unsigned languageId);

// Whether the id's language is one of the interface languages (its primary language is).
bool hasInterfaceLanguage(unsigned languageId);

// Language tag for the glyph shapes of language index 0 to 19 ("ja", "zh-tw"...); empty
// for any other index.
std::string textLanguageTag(int languageIndex);

// The language id of the user's interface language, as gettext reads the environment: the
// first entry of LANGUAGE that is one of the interface languages (unless the locale is C),
// else LC_ALL, LC_MESSAGES or LANG. The window and the silent mode start in it.
unsigned userInterfaceLanguageId();
// The same, with `read` giving each variable's value (empty when unset).
unsigned userInterfaceLanguageIdFrom(const std::function<std::string(const char*)>& read);
