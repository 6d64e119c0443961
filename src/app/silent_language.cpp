#include "app/silent_language.h"

#include "program/country_table.h"

namespace silent {
namespace {

// The shipped skin hides the Hindi item of the language list, so Hindi users get English.
constexpr int kHiddenLanguageIndex = 15;

}  // namespace

LanguageChoice languageForUiLanguageId(unsigned short languageId) {
  const CountryChoice country = countryForLanguageId(languageId);
  // Only the index falls back to 0; the label still names the user's own country.
  const int index = country.languageIndex == kHiddenLanguageIndex ? 0 : country.languageIndex;
  return {country.label, index};
}

}  // namespace silent
