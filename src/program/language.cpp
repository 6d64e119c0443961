#include "program/language.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::array<LanguageInfo, kLanguageCount> kLanguages{{
    {" English", "language_english.xml", "license_english", "ChangeLanguageToEnglish", 1370},
    {" 日本語", "language_japanese.xml", "license_japanese", "ChangeLanguageToJapanese", 1320},
    {" 简体中文", "language_chinese.xml", "license_chinese", "ChangeLanguageToChinese", 1095},
    {" Español", "language_spanish.xml", "license_spanish", "ChangeLanguageToSpanish", 1440},
    {" Deutsch", "language_german.xml", "license_german", "ChangeLanguageToGerman", 1485},
    {" Français", "language_french.xml", "license_french", "ChangeLanguageToFrench", 1410},
    {" Русский", "language_russian.xml", "license_russian", "ChangeLanguageToRussian", 1445},
    {" Português", "language_portuguese.xml", "license_portuguese", "ChangeLanguageToPortuguese",
     1295},
    {" العربية", "language_arabic.xml", "license_arabic", "ChangeLanguageToArabic", 1195},
    {" Italiano", "language_italiano.xml", "license_italiano", "ChangeLanguageToItaliano", 1345},
    {" 繁體中文", "language_chinesetrad.xml", "license_chinesetrad", "ChangeLanguageToChineseTrad",
     1095},
    {" 한국어", "language_korean.xml", "license_korean", "ChangeLanguageToKorean", 1175},
    {" Nederlands", "language_nederland.xml", "license_nederlands", "ChangeLanguageToNederlands",
     1485},
    {" Bahasa Indonesia", "language_indonesian.xml", "license_indonesian",
     "ChangeLanguageToIndonesian", 1370},
    {" Türkçe", "language_turkish.xml", "license_turkish", "ChangeLanguageToTurkish", 1370},
    {" हिंदी", "language_hindi.xml", "license_hindi", "ChangeLanguageToHindi", 1370},
    {" ภาษาไทย", "language_thai.xml", "license_thai", "ChangeLanguageToThai", 1175},
    {" Bahasa Melayu", "language_malay.xml", "license_malay", "ChangeLanguageToMalay", 1410},
    {" Svenska", "language_swedish.xml", "license_swedish", "ChangeLanguageToSwedish", 1410},
    {" Čeština", "language_czech.xml", "license_czech", "ChangeLanguageToCzech", 1410},
}};

constexpr int kChineseIndex = 2;
// Sites whose simplified Chinese licence is the long version.
constexpr std::array<int, 6> kLongChineseLicenseSites{54, 93, 118, 127, 133, 290};
constexpr int kLongChineseLicenseHeight = 1900;

// A language file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxLanguageFileBytes = 4u << 20;

bool hasName(const tinyxml2::XMLElement& element, std::string_view name) {
  const char* value = element.Attribute("name");
  return value != nullptr && name == value;
}

// First element below `scope` (not `scope` itself), in document order, whose name attribute
// is `name`. Iterative, so a deeply nested file cannot exhaust the stack.
const tinyxml2::XMLElement* findDescendant(const tinyxml2::XMLElement& scope,
                                           std::string_view name) {
  std::vector<const tinyxml2::XMLElement*> pending;
  for (const tinyxml2::XMLElement* child = scope.LastChildElement(); child;
       child = child->PreviousSiblingElement()) {
    pending.push_back(child);
  }
  while (!pending.empty()) {
    const tinyxml2::XMLElement* element = pending.back();
    pending.pop_back();
    if (hasName(*element, name)) return element;
    for (const tinyxml2::XMLElement* child = element->LastChildElement(); child;
         child = child->PreviousSiblingElement()) {
      pending.push_back(child);
    }
  }
  return nullptr;
}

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

std::string languageFileEntry(int index) {
  const LanguageInfo* info = languageInfo(index);
  if (info == nullptr) return {};
  return "language/" + std::string(info->fileName);
}

std::string languageText(std::string_view page, std::string_view key, int index,
                         const SkinEntryReader& readEntry) {
  if (languageInfo(index) == nullptr || !readEntry) return {};
  std::optional<std::string> file = readEntry(languageFileEntry(index));
  if (!file || file->size() > kMaxLanguageFileBytes) return {};
  tinyxml2::XMLDocument document;
  if (document.Parse(file->data(), file->size()) != tinyxml2::XML_SUCCESS) return {};
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return {};
  const tinyxml2::XMLElement* container = hasName(*root, page) ? root : findDescendant(*root, page);
  if (container == nullptr) return {};
  const tinyxml2::XMLElement* label = findDescendant(*container, key);
  if (label == nullptr) return {};
  const char* text = label->Attribute("text");
  return text != nullptr ? text : std::string();
}
