// The language the installed product starts in: written where the product reads it.
#pragma once

#include <string>

namespace install {

// The value tables by interface language index (0..19; any other index counts as 0).
std::string genericLanguageCode(int languageIndex);
std::string localeLanguageCode(int languageIndex);
std::string namedLanguage(int languageIndex);

// The uninstall key of the product's installer, in the 32-bit branch when the store has
// that branch.
std::string productUninstallKey(const std::string& softwareName);

// 1 when the value was written, 0 otherwise.
int setInstalledProductLanguage(int downloaderId, const std::string& softwareName,
                                int languageIndex);

}  // namespace install
