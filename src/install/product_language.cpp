/*
 * Stores the chosen language in the registry store, with the key, the value name and the spelling
 * picked by downloader id. Id 104 gets a language name and ids 113 to 115 get a locale code. Any
 * other id gets a short code in the product's uninstall entry.
 */
#include "install/product_language.h"

#include <array>

#include "platform/registry.h"

namespace install {

namespace {

// Both tables share one index, so their order must change together. Index 4 is "de" here and
// "de_DE" below; index 9 is "it" here but "en_US" below.
constexpr std::array<const char*, 20> kGenericCodes = {"en", "ja", "zhcn", "es",   "de", "fr", "ru",
                                                       "pt", "ar", "it",   "zhtw", "ko", "nl", "id",
                                                       "tr", "hi", "th",   "my",   "se", "cz"};
constexpr std::array<const char*, 20> kLocaleCodes = {
    "en_US", "ja_JP", "zh_CN", "es_ES", "de_DE", "fr_FR", "ru_RU", "pt_BR", "en_US", "en_US",
    "zh_TW", "en_US", "en_US", "en_US", "en_US", "en_US", "en_US", "en_US", "en_US", "en_US"};

constexpr char kWow64Branch[] =
    "SoftWare\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The 20 repeats the size of both tables and has to follow them, since the lookups index without a
// check of their own.
bool inRange(int index) {
  return index >= 0 && index < 20;
}

}  // namespace

std::string genericLanguageCode(int languageIndex) {
  // An index outside the table falls back to entry 0, so -1 and 20 both give "en".
  return kGenericCodes[static_cast<std::size_t>(inRange(languageIndex) ? languageIndex : 0)];
}

std::string localeLanguageCode(int languageIndex) {
  return kLocaleCodes[static_cast<std::size_t>(inRange(languageIndex) ? languageIndex : 0)];
}

std::string namedLanguage(int languageIndex) {
  // Index 2 is "zhcn" in the table above; every other index, "zhtw" at 10 included, gives
  // "English".
  return languageIndex == 2 ? "Chinese" : "English";
}

// The name is put in braces with "_is1" after it: "App" gives a key ending in "\{App}_is1".
std::string productUninstallKey(const std::string& softwareName) {
  // The native branch exists on every system the products were made for; the 32-bit one
  // only where the store has it.
  if (platform::registryKeyExists(platform::RegistryHive::LocalMachine, kWow64Branch)) {
    return "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" +
           softwareName + "}_is1";
  }
  return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + softwareName + "}_is1";
}

int setInstalledProductLanguage(int downloaderId, const std::string& softwareName,
                                int languageIndex) {
  bool written = false;
  if (downloaderId == 104) {
    written = platform::writeRegistryString(platform::RegistryHive::CurrentUser,
                                            "Software\\Merrowfield\\Clipwright Studio",
                                            "kCurrentLanguage", namedLanguage(languageIndex));
  } else if (downloaderId >= 113 && downloaderId <= 115) {
    written = platform::writeRegistryString(platform::RegistryHive::CurrentUser,
                                            "Software\\Corvane\\Trailmark", "Lang",
                                            localeLanguageCode(languageIndex));
  } else {
    written = platform::writeRegistryString(
        platform::RegistryHive::LocalMachine, productUninstallKey(softwareName),
        "Inno Setup: Language", genericLanguageCode(languageIndex));
  }
  // 1 when the value was written, 0 when the write failed.
  return written ? 1 : 0;
}

}  // namespace install
