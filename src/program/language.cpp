#include "program/language.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<LanguageInfo, kLanguageCount> kLanguages{{
    {" English", "language_english.xml", "license_english", "ChangeLanguageToEnglish", "English",
     1370},
    {" 日本語", "language_japanese.xml", "license_japanese", "ChangeLanguageToJapanese", "Japanese",
     1320},
    {" 简体中文", "language_chinese.xml", "license_chinese", "ChangeLanguageToChinese", "Chinese",
     1095},
    {" Español", "language_spanish.xml", "license_spanish", "ChangeLanguageToSpanish", "Spanish",
     1440},
    {" Deutsch", "language_german.xml", "license_german", "ChangeLanguageToGerman", "German", 1485},
    {" Français", "language_french.xml", "license_french", "ChangeLanguageToFrench", "French",
     1410},
    {" Русский", "language_russian.xml", "license_russian", "ChangeLanguageToRussian", "Russian",
     1445},
    {" Português", "language_portuguese.xml", "license_portuguese", "ChangeLanguageToPortuguese",
     "Portuguese", 1295},
    {" العربية", "language_arabic.xml", "license_arabic", "ChangeLanguageToArabic", "Arabic", 1195},
    {" Italiano", "language_italiano.xml", "license_italiano", "ChangeLanguageToItaliano",
     "Italiano", 1345},
    {" 繁體中文", "language_chinesetrad.xml", "license_chinesetrad", "ChangeLanguageToChineseTrad",
     "ChineseTrad", 1095},
    {" 한국어", "language_korean.xml", "license_korean", "ChangeLanguageToKorean", "Korean", 1175},
    {" Nederlands", "language_nederland.xml", "license_nederlands", "ChangeLanguageToNederlands",
     "Nederlands", 1485},
    {" Bahasa Indonesia", "language_indonesian.xml", "license_indonesian",
     "ChangeLanguageToIndonesian", "Indonesian", 1370},
    {" Türkçe", "language_turkish.xml", "license_turkish", "ChangeLanguageToTurkish", "Turkish",
     1370},
    {" हिंदी", "language_hindi.xml", "license_hindi", "ChangeLanguageToHindi", "Hindi", 1370},
    {" ภาษาไทย", "language_thai.xml", "license_thai", "ChangeLanguageToThai", "Thai", 1175},
    {" Bahasa Melayu", "language_malay.xml", "license_malay", "ChangeLanguageToMalay", "Malay",
     1410},
    {" Svenska", "language_swedish.xml", "license_swedish", "ChangeLanguageToSwedish", "Swedish",
     1410},
    {" Čeština", "language_czech.xml", "license_czech", "ChangeLanguageToCzech", "Czech", 1410},
}};

constexpr int kChineseIndex = 2;
// Sites whose simplified Chinese licence is the long version.
constexpr std::array<int, 6> kLongChineseLicenseSites{54, 93, 118, 127, 133, 290};
constexpr int kLongChineseLicenseHeight = 1900;

}  // namespace

const LanguageInfo* languageInfo(int index) {
  if (index < 0 || index >= kLanguageCount) return nullptr;
  return &kLanguages[static_cast<std::size_t>(index)];
}

int licenseBaseHeight(int index, int siteId) {
  const LanguageInfo* info = languageInfo(index);
  if (info == nullptr) return 0;
  if (index == kChineseIndex &&
      std::find(kLongChineseLicenseSites.begin(), kLongChineseLicenseSites.end(), siteId) !=
          kLongChineseLicenseSites.end()) {
    return kLongChineseLicenseHeight;
  }
  return info->licenseBaseHeight;
}

std::string_view setLanguageName(int index) {
  const LanguageInfo* info = languageInfo(index);
  return info != nullptr ? info->setLanguageName : kLanguages[0].setLanguageName;
}

std::string languageFileEntry(int index) {
  const LanguageInfo* info = languageInfo(index);
  if (info == nullptr) return {};
  return "language/" + std::string(info->fileName);
}
