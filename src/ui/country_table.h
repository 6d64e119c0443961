// The country label and interface language for a user interface language id (the id the
// POSIX locale maps to).
#pragma once

#include <string>

struct CountryChoice {
  std::string label;      // "Spain", or "Unknown--" + the id for an id not in the table
  int languageIndex = 0;  // 0 to 19 in combo order; 0 (English) for an unknown id
};

CountryChoice countryForLanguageId(unsigned languageId);

// Language tag for the glyph shapes of language index 0 to 19 ("ja", "zh-tw"...); empty
// for any other index.
std::string textLanguageTag(int languageIndex);
