// Facts about the machine for analytics and the start-up log. Every probe answers from
// scratch, never throws or logs, and degrades to an empty, "unknown" or false answer.
#pragma once

#include <functional>
#include <string>

#include "platform/registry.h"

namespace probes {

// "%d.%d.%d.%d" of the version marker embedded in one of our executables; empty for a file
// without one.
std::string getFileVersion(const std::string& path);
// True when the operating system is 64-bit (the question callers ask of this probe).
bool isWow64();
// OS name, reporter variant.
std::string getOsName();
// True when the stored Windows build number is above 21999 (never on a plain Linux host).
bool isWindows11();
// Interface language as "Language_Country", from the POSIX locale mapped to a language id.
std::string getLocaleName();
// The user's interface language as gettext chooses it: the first entry of the priority list
// LANGUAGE that `offered` accepts (LANGUAGE counts only when the locale is not C or POSIX),
// else the locale (LC_ALL, LC_MESSAGES, LANG, the first one set), 0x0409 for C/POSIX.
// `read` gives an environment variable's value (empty when unset).
unsigned short preferredUiLanguage(const std::function<std::string(const char*)>& read,
                                   const std::function<bool(unsigned short)>& offered);
// The same with this process's environment; any known language counts as offered.
unsigned short getUserDefaultUILanguage();
// Name for a language id: the table entry, "Neutral_Neutral", "Default_Default", or
// "0x%.4x_0x%.4x".
std::string localeNameForLanguageId(unsigned short languageId);
// Maps "ll_CC[.codeset][@modifier]" to a language id; 0x0400 when unknown.
unsigned short languageIdForPosixLocale(const std::string& locale);
// OS name, transport variant.
std::string getOsDisplayName();
// getOsDisplayName + " x64" or " x32".
std::string getOsVersionText();
// Twelve upper-case hex digits of the default-route interface (else the first physical
// one); text left unchanged when none qualifies.
void getMacAddress(std::string& mac);
// "%X" of the root filesystem's identifier; empty text and false on failure.
bool getVolumeSerial(std::string& serial);
// Display size in pixels and its ratio to logical pixels; 0 and 1.0 without a display.
double getScreenScale(int& width, int& height);
// UTF-8 already: identity.
std::string toUtf8(const std::string& text);
std::string readRegistryText(platform::RegistryHive root, const std::string& subKey,
                             const std::string& valueName);
bool writeRegistryText(platform::RegistryHive root, const std::string& subKey,
                       const std::string& valueName, const std::string& text);
// First file of that name in a subfolder of folder (depth first), or empty text.
std::string findFileInTree(const std::string& folder, const std::string& fileName);

}  // namespace probes
