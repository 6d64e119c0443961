#include "program/country_table.h"

#include <array>

#include "platform/system_info.h"
#include "telemetry/probes/system_probes.h"

namespace {

struct CountryRow {
  unsigned id;
  const char* label;
  int languageIndex;
};

constexpr CountryRow kCountries[] = {
    {1033, "America", 0},
    {2057, "Britain", 0},
    {3081, "Australia", 0},
    {4105, "Canada", 0},
    {5129, "New Zealand", 0},
    {6153, "Ireland", 0},
    {7177, "S. Africa", 0},
    {8201, "Jamaica", 0},
    {9225, "Caribbean", 0},
    {10249, "Belize", 0},
    {11273, "Trinidad", 0},
    {1041, "Japan", 1},
    {2052, "China", 2},
    {1034, "Spain", 3},
    {3082, "Spain", 3},
    {2058, "Mexico", 3},
    {4106, "Guatemala", 3},
    {5130, "Costa Rica", 3},
    {6154, "Panama", 3},
    {7178, "Dominican Republic", 3},
    {8202, "Venezuela", 3},
    {9226, "Columbia", 3},
    {10250, "Peru", 3},
    {11274, "Argentina", 3},
    {12298, "Ecuador", 3},
    {13322, "Chile", 3},
    {14346, "Uruguay", 3},
    {15370, "Paraguay", 3},
    {16394, "bolivia", 3},
    {17418, "Salvatore", 3},
    {18442, "Honduras", 3},
    {19466, "Nicaragua", 3},
    {20490, "Puerto Rico", 3},
    {1031, "Germany", 4},
    {2055, "Switzerland", 4},
    {3079, "Austria", 4},
    {4103, "Luxembourg", 4},
    {5127, "Liechtenstein", 4},
    {1036, "France", 5},
    {2060, "Belgium", 5},
    {3084, "Canada", 5},
    {4108, "Switzerland", 5},
    {5132, "Luxembourg", 5},
    {1049, "Russia", 6},
    {1046, "Brazil", 7},
    {2070, "Portugal", 7},
    {1025, "Arab", 8},
    {1040, "Italy", 9},
    {2064, "Swiss", 9},
    {1028, "Taiwan", 10},
    {3076, "HongKong", 10},
    {1042, "Korea", 11},
    {2066, "Korea (Johab)", 11},
    {1043, "Dutch (Standard)", 12},
    {2067, "Dutch (Belgian)", 12},
    {1057, "Indonesia (Bahasa)", 13},
    {1055, "Turkey", 14},
    {1081, "India", 15},
    {1054, "Thailand", 16},
    {1086, "Malaysia", 17},
    {2110, "Brunei Darussalam", 17},
    {1053, "Sweden", 18},
    {2077, "Finland", 18},
    {1029, "Czech Republic", 19},
};

}  // namespace

namespace {

constexpr unsigned kPrimaryLanguageMask = 0x3FF;
constexpr unsigned kChinese = 0x04;
constexpr unsigned kChineseMacao = 0x1404;
constexpr int kChineseTraditionalIndex = 10;

// The interface language of a region the table does not list: its primary language's first
// row (Arabic of Egypt is Arabic, French of Monaco French). Macao writes traditional
// characters, as Hong Kong and Taiwan do. -1 for a language the installer does not have.
int primaryLanguageIndex(unsigned languageId) {
  if (languageId == kChineseMacao) return kChineseTraditionalIndex;
  const unsigned primary = languageId & kPrimaryLanguageMask;
  if (primary == 0) return -1;
  for (const CountryRow& row : kCountries) {
    if ((row.id & kPrimaryLanguageMask) == primary) return row.languageIndex;
  }
  return -1;
}

}  // namespace

CountryChoice countryForLanguageId(unsigned languageId) {
  for (const CountryRow& row : kCountries) {
    if (row.id == languageId) return {row.label, row.languageIndex};
  }
  const int index = primaryLanguageIndex(languageId);
  return {"Unknown--" + std::to_string(languageId), index < 0 ? 0 : index};
}

bool hasInterfaceLanguage(unsigned languageId) {
  return primaryLanguageIndex(languageId) >= 0;
}

std::string textLanguageTag(int languageIndex) {
  static constexpr std::array<const char*, 20> kTags{"en", "ja", "zh-cn", "es",    "de", "fr", "ru",
                                                     "pt", "ar", "it",    "zh-tw", "ko", "nl", "id",
                                                     "tr", "hi", "th",    "ms",    "sv", "cs"};
  if (languageIndex < 0 || languageIndex >= static_cast<int>(kTags.size())) return {};
  return kTags[static_cast<std::size_t>(languageIndex)];
}

unsigned userInterfaceLanguageIdFrom(const std::function<std::string(const char*)>& read) {
  return probes::preferredUiLanguage(read,
                                     [](unsigned short id) { return hasInterfaceLanguage(id); });
}

unsigned userInterfaceLanguageId() {
  return userInterfaceLanguageIdFrom(
      [](const char* name) { return platform::getEnvironment(name); });
}
