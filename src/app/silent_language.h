// The interface language the installer picks from the user's language, as the window does
// at start: a country label for the analytics event and a language index 0-19.
#pragma once

#include <string>

namespace silent {

struct LanguageChoice {
  std::string countryLabel;  // "Germany", or "Unknown--" + id
  int languageIndex = 0;
};

LanguageChoice languageForUiLanguageId(unsigned short languageId);

}  // namespace silent
