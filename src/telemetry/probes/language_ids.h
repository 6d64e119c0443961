// Windows language identifiers, their "Language_Country" names, and the POSIX locales that
// map onto them (so that the interface-language tables keyed by language id apply here).
#pragma once

#include <cstddef>
#include <span>

namespace probes {

struct LanguageIdEntry {
  unsigned short id;
  const char* name;         // "Language_Country or region"
  const char* posixLocale;  // "ll_CC[@modifier]", empty when no POSIX locale matches
};

std::span<const LanguageIdEntry> languageIdTable();

}  // namespace probes
