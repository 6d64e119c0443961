#include "telemetry/probes/system_probes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/machine_facts.h"
#include "platform/open_file.h"
#include "platform/system_info.h"
#include "telemetry/probes/language_ids.h"
#include "telemetry/probes/system_probe_sources.h"

namespace probes {
namespace {

// Tried in this order; the first file that exists is used, even if it lacks the wanted keys.
constexpr const char* kOsReleaseFiles[] = {"/etc/os-release", "/usr/lib/os-release"};
constexpr std::int64_t kMaxVersionScanBytes = 256LL * 1024 * 1024;
constexpr int kMaxTreeDepth = 64;
constexpr std::size_t kRegistryTextChars = 260;

std::string firstOsReleaseFile() {
  for (const char* path : kOsReleaseFiles) {
    if (platform::fileExists(path)) return path;
  }
  return {};
}

// KEY=value lines; values may be quoted.
std::string osReleaseValue(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  while (std::getline(in, line) && ++lines < 1000) {
    // The '=' must follow the key directly, so "VERSION" does not match a "VERSION_ID=" line.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
        line[key.size()] != '=') {
      continue;
    }
    std::string value = line.substr(key.size() + 1);
    // The length test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "aa:bb:cc:dd:ee:ff" → "AABBCCDDEEFF"; empty unless exactly six bytes.
std::string formatHardwareAddress(const std::string& text) {
  std::array<unsigned, 6> bytes{};
  char tail = 0;
  // The final %c converts only when text follows the sixth byte, raising the count to 7; a short
  // address gives fewer than 6. Only a count of exactly 6 passes.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                  &bytes[3], &bytes[4], &bytes[5], &tail) != 6) {
    return {};
  }
  char out[13];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return out;
}

std::string defaultRouteInterface(const std::string& routeFile) {
  std::ifstream in(routeFile);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    // The route table prints destinations in hexadecimal, and all zeros is the default route. The
    // first such line wins.
    if (destination == "00000000") return name;
  }
  return {};
}

bool containsNoCase(std::string text, std::string what) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(text);
  lower(what);
  return text.find(what) != std::string::npos;
}

// A physical adapter: backed by a device, Ethernet or wireless link type, not virtual or
// Bluetooth, with a six-byte address.
bool qualifiesAsPhysical(const std::string& sysClassNet, const std::string& name) {
  const std::string folder = sysClassNet + "/" + name;
  if (!platform::directoryExists(folder + "/device")) return false;
  // Entries in /sys/class/net are links into the device tree, where software-only interfaces sit
  // under a "virtual" folder, so the link target tells them apart.
  const std::string target = platform::symbolicLinkTarget(folder);
  if (containsNoCase(target, "virtual") || containsNoCase(name, "bluetooth") ||
      containsNoCase(target, "bluetooth")) {
    return false;
  }
  const std::string type = readFirstLine(folder + "/type");
  return type == "1" || type == "801";  // Ethernet, IEEE 802.11
}

// Depth-first search. The folder must end in '/', since entry names are appended directly. Each
// subfolder is checked for the file before its own subfolders are entered; the starting folder
// itself is not checked.
std::string searchTree(const std::string& folder, const std::string& fileName, int depth) {
  if (depth > kMaxTreeDepth) return {};
  for (const std::string& entry : platform::listFolder(folder)) {
    const std::string sub = folder + entry;
    // Symbolic links to folders are not followed: they could loop.
    if (!platform::isFolderNotLink(sub)) continue;
    const std::string candidate = sub + "/" + fileName;
    if (platform::pathExists(candidate)) return candidate;
    std::string found = searchTree(sub + "/", fileName, depth + 1);
    if (!found.empty()) return found;
  }
  return {};
}

std::mutex screenProbeMutex;
ScreenProbe screenProbe;

}  // namespace

// Without PRETTY_NAME, NAME=Linux and VERSION_ID=12 give "Linux 12". A version without a name
// gives an empty text.
std::string osNameFromOsRelease(const std::string& path) {
  std::string name = osReleaseValue(path, "PRETTY_NAME");
  if (!name.empty()) return name;
  name = osReleaseValue(path, "NAME");
  const std::string version = osReleaseValue(path, "VERSION_ID");
  if (!name.empty() && !version.empty()) name += " " + version;
  return name;
}

std::string osDisplayNameFromOsRelease(const std::string& path) {
  const std::string name = osReleaseValue(path, "NAME");
  if (name.empty()) return "unknown OperatingSystem.";
  const std::string version = osReleaseValue(path, "VERSION_ID");
  return version.empty() ? name : name + " " + version;
}

// The interface of the default route comes first and needs only a well-formed address, not the
// physical-adapter test. When nothing is found, mac keeps whatever the caller put in it.
void macAddressFrom(const std::string& routeFile, const std::string& sysClassNet,
                    std::string& mac) {
  const std::string routed = defaultRouteInterface(routeFile);
  if (!routed.empty()) {
    std::string address =
        formatHardwareAddress(readFirstLine(sysClassNet + "/" + routed + "/address"));
    if (!address.empty()) {
      mac = address;
      return;
    }
  }
  std::vector<std::string> names = platform::listFolder(sysClassNet);
  // Sorting makes the choice independent of the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!qualifiesAsPhysical(sysClassNet, name)) continue;
    std::string address =
        formatHardwareAddress(readFirstLine(sysClassNet + "/" + name + "/address"));
    if (!address.empty()) {
      mac = address;
      return;
    }
  }
}

std::string fileVersionFromFile(const std::string& path) {
  static constexpr char kMarker[] = "#WIVERSION#";
  constexpr std::size_t kMarkerLength = sizeof kMarker - 1;
  constexpr std::size_t kChunk = 1 << 20;
  constexpr std::size_t kTail = 64;  // marker + the longest version text

  std::string window;
  std::int64_t scanned = 0;
  std::string result;
  platform::readFileInChunks(path, kChunk, [&](std::string_view chunk) {
    scanned += static_cast<std::int64_t>(chunk.size());
    window.append(chunk);
    std::size_t at = 0;
    while ((at = window.find(kMarker, at)) != std::string::npos) {
      int parts[4] = {0, 0, 0, 0};
      int consumed = 0;
      const std::string candidate = window.substr(at + kMarkerLength, kTail);
      // sscanf answers 4 even when the closing '#' is absent. consumed is written only after that
      // '#' matched, so it tells a complete version from one cut off at the end of the window.
      if (std::sscanf(candidate.c_str(), "%d.%d.%d.%d#%n", &parts[0], &parts[1], &parts[2],
                      &parts[3], &consumed) == 4 &&
          consumed > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
        result = text;
        return false;
      }
      at += kMarkerLength;
    }
    // Keeping the last 64 bytes lets a marker split between two chunks be found whole next time.
    // The marker takes 11 of them, which leaves 53 for the version text; a longer version could be
    // missed at a chunk border.
    if (window.size() > kTail) window.erase(0, window.size() - kTail);
    return scanned < kMaxVersionScanBytes;
  });
  return result;
}

void setScreenProbe(ScreenProbe probe) {
  std::lock_guard<std::mutex> lock(screenProbeMutex);
  screenProbe = std::move(probe);
}

std::string getFileVersion(const std::string& path) {
  return fileVersionFromFile(path);
}

bool isWow64() {
  return platform::is64BitSystem();
}

// The first key that exists decides: if it holds neither build value, the answer is false and the
// second key is not tried.
bool isWindows11() {
  using platform::RegistryHive;
  const char* keys[] = {"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion",
                        "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"};
  for (const char* key : keys) {
    if (!platform::registryKeyExists(RegistryHive::LocalMachine, key)) continue;
    auto build = platform::readRegistryString(RegistryHive::LocalMachine, key, "CurrentBuild");
    if (!build) {
      build = platform::readRegistryString(RegistryHive::LocalMachine, key, "CurrentBuildNumber");
    }
    if (!build) return false;
    long number = 0;
    // Only leading digits count, so "22000.1" reads as 22000 and a text without them as 0. The
    // bound stops the loop before the number can overflow a long.
    for (char c : build->substr(0, 260)) {
      if (c < '0' || c > '9' || number > 1000000) break;
      number = number * 10 + (c - '0');
    }
    return number > 21999;
  }
  return false;
}

std::string getOsName() {
  if (isWindows11()) return "Windows 11";
  const std::string path = firstOsReleaseFile();
  return path.empty() ? std::string() : osNameFromOsRelease(path);
}

std::string getOsDisplayName() {
  // Only tested for being empty; the kernel release does not appear in the returned name.
  const std::string release = platform::kernelRelease();
  if (release.empty()) return "unknown OperatingSystem.";
  const std::string path = firstOsReleaseFile();
  return path.empty() ? std::string("unknown OperatingSystem.") : osDisplayNameFromOsRelease(path);
}

std::string getOsVersionText() {
  const std::string machine = platform::machineArchitecture();
  const bool x64 = machine == "x86_64" || machine == "aarch64" || machine == "ia64";
  // The suffix is added to the fallback name as well, as in "unknown OperatingSystem. x64".
  return getOsDisplayName() + (x64 ? " x64" : " x32");
}

unsigned short languageIdForPosixLocale(const std::string& locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) {
    return 0x0409;
  }
  // ll_CC.codeset@modifier → ll_CC@modifier
  std::string base = locale;
  std::string modifier;
  // The modifier must be saved before the codeset is cut, because it stands after it.
  // "sr_RS.UTF-8@latin" gives base "sr_RS", modifier "@latin", wanted "sr_RS@latin" and language
  // "sr".
  if (auto at = base.find('@'); at != std::string::npos) {
    modifier = base.substr(at);
    base.erase(at);
  }
  if (auto dot = base.find('.'); dot != std::string::npos) base.erase(dot);
  const std::string wanted = base + modifier;
  const std::string language = base.substr(0, base.find('_'));

  const LanguageIdEntry* sameLanguage = nullptr;
  for (const LanguageIdEntry& entry : languageIdTable()) {
    const std::string posix = entry.posixLocale;
    if (posix.empty()) continue;
    if (posix == wanted) return entry.id;
    if (posix.substr(0, posix.find('_')) != language) continue;
    // The language's default sub-language (0x04xx) is the best guess for another country.
    if (sameLanguage == nullptr || (entry.id & 0xFC00) == 0x0400) {
      if (sameLanguage == nullptr || (sameLanguage->id & 0xFC00) != 0x0400) sameLanguage = &entry;
    }
  }
  // An unknown language gets 0x0400, which localeNameForLanguageId names "Default_Default".
  return sameLanguage ? sameLanguage->id : 0x0400;
}

unsigned short preferredUiLanguage(const std::function<std::string(const char*)>& read,
                                   const std::function<bool(unsigned short)>& offered) {
  std::string locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = read(variable);
    if (!locale.empty()) break;
  }
  const unsigned short localeId = languageIdForPosixLocale(locale);
  const bool plain = locale.empty() || locale == "C" || locale == "POSIX" ||
                     locale.rfind("C.", 0) == 0 || locale.rfind("POSIX.", 0) == 0;
  if (!plain) {
    const std::string list = read("LANGUAGE");
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(start, end - start);
      start = end + 1;
      if (entry.empty()) continue;
      const unsigned short id = languageIdForPosixLocale(entry);
      if (id != 0x0400 && (!offered || offered(id))) return id;
    }
  }
  return localeId;
}

unsigned short getUserDefaultUILanguage() {
  return preferredUiLanguage([](const char* name) { return platform::getEnvironment(name); },
                             nullptr);
}

std::string localeNameForLanguageId(unsigned short id) {
  if (id == 0) return "Neutral_Neutral";
  if (id == 0x0400) return "Default_Default";
  for (const LanguageIdEntry& entry : languageIdTable()) {
    if (entry.id == id) return entry.name;
  }
  char text[16];
  // An id outside the table is printed twice, so 0x1234 gives "0x1234_0x1234" and the name keeps
  // its two-part form.
  std::snprintf(text, sizeof text, "0x%.4x", id);
  return std::string(text) + "_" + text;
}

std::string getLocaleName() {
  return localeNameForLanguageId(getUserDefaultUILanguage());
}

void getMacAddress(std::string& mac) {
  macAddressFrom("/proc/net/route", "/sys/class/net", mac);
}

bool getVolumeSerial(std::string& serial) {
  const std::optional<std::uint64_t> id = platform::rootFileSystemId();
  if (!id) {
    // Unlike getMacAddress, a failure here clears the caller's old text.
    serial.clear();
    return false;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(*id));
  serial = text;
  return true;
}

double getScreenScale(int& width, int& height) {
  ScreenProbe probe;
  {
    std::lock_guard<std::mutex> lock(screenProbeMutex);
    // The probe is copied under the lock and called after it is released, so a slow probe blocks
    // nobody and one that calls setScreenProbe does not deadlock.
    probe = screenProbe;
  }
  double scale = 1.0;
  width = 0;
  height = 0;
  if (probe && !probe(width, height, scale)) {
    // A failing probe may already have written some of its outputs, so all three are reset.
    width = 0;
    height = 0;
    scale = 1.0;
  }
  return scale;
}

std::string toUtf8(const std::string& text) {
  return text;
}

std::string readRegistryText(platform::RegistryHive root, const std::string& subKey,
                             const std::string& valueName) {
  auto value = platform::readRegistryString(root, subKey, valueName);
  // A value that does not fit the 260-character buffer does not read.
  if (!value || value->size() >= kRegistryTextChars * 4) return {};
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped: the two bytes C3 A9 count as
  // one.
  for (unsigned char c : *value) chars += (c & 0xC0) != 0x80;
  // 259 characters still fit and 260 do not. A text that is too long and a missing value both read
  // as empty.
  return chars < kRegistryTextChars ? *value : std::string();
}

bool writeRegistryText(platform::RegistryHive root, const std::string& subKey,
                       const std::string& valueName, const std::string& text) {
  return platform::writeRegistryString(root, subKey, valueName, text);
}

std::string findFileInTree(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return {};
  // searchTree needs the trailing slash: "/opt" becomes "/opt/", so that entry "app" gives
  // "/opt/app".
  const std::string start = folder.back() == '/' ? folder : folder + "/";
  return searchTree(start, fileName, 0);
}

}  // namespace probes
