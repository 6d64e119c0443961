// The twenty interface languages: what hangs on a language index (combo text, language
// file, licence control, analytics texts, licence area height). language_file.h reads the
// language files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr int kLanguageCount = 20;

struct LanguageInfo {
  std::string_view comboText;        // item of "language_combox", leading space included
  std::string_view fileName;         // in the skin folder "language"
  std::string_view licenseControl;   // rich-text control of License.xml
  std::string_view eventText;        // label of the "LanguageSetting" event
  std::string_view setLanguageName;  // label of the install click's "SetLanguage" event
  int licenseBaseHeight;             // see licenseBaseHeight() for the one exception
};

// The entry for index 0 to 19 in combo order; nullptr for any other index.
const LanguageInfo* languageInfo(int index);

// Height of the licence text before the 170 pixels of margin are added: the table value,
// except for simplified Chinese on the sites whose licence is the long one. 0 for an index
// outside 0 to 19.
int licenseBaseHeight(int index, int siteId);

// The "SetLanguage" label of index; "English" for an index outside 0 to 19.
std::string_view setLanguageName(int index);

// Skin entry name of the language file, "language/language_english.xml"; empty for an index
// outside 0 to 19.
std::string languageFileEntry(int index);

// Reads one skin entry by name; nothing when it is missing or unreadable.
using SkinEntryReader = std::function<std::optional<std::string>(std::string_view entryName)>;
