#include "app/silent_language.h"

#include <array>

#include "program/country_table.h"

namespace silent {
namespace {

// The shipped skin hides the Hindi item of the language list, so Hindi users get English.
constexpr int kHiddenLanguageIndex = 15;

constexpr std::array<const char*, 20> kSetLanguageNames = {
    "English",    "Japanese", "Chinese",  "Spanish",     "German",  "French",     "Russian",
    "Portuguese", "Arabic",   "Italiano", "ChineseTrad", "Korean",  "Nederlands", "Indonesian",
    "Turkish",    "Hindi",    "Thai",     "Malay",       "Swedish", "Czech"};

}  // namespace

LanguageChoice languageForUiLanguageId(unsigned short languageId) {
  const CountryChoice country = countryForLanguageId(languageId);
  const int index = country.languageIndex == kHiddenLanguageIndex ? 0 : country.languageIndex;
  return {country.label, index};
}

const char* setLanguageName(int languageIndex) {
  if (languageIndex < 0 || languageIndex >= static_cast<int>(kSetLanguageNames.size())) {
    return kSetLanguageNames[0];
  }
  return kSetLanguageNames[static_cast<std::size_t>(languageIndex)];
}

}  // namespace silent
