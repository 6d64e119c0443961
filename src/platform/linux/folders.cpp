/*
 * Works out where the program keeps its data, from environment settings first, then fixed system
 * paths for root, then folders below the user's home. The per-user paths all rest on the home
 * lookup, and its empty result is passed on so that no path is built from a missing home. Trailing
 * slashes are stripped from configured folders before names are appended.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/system_info.h"

namespace platform {
namespace {

// The size test keeps "/" itself from becoming empty.
std::string stripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Reads XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" style values).
std::string xdgDesktopFromConfig(const std::string& home) {
  std::string config = getEnvironment("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    // Only lines starting with the key count, so commented-out entries are passed over.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      // Quotes go first, so that $HOME stands at the start of the value for the next test.
      value = value.substr(1, value.size() - 2);
    }
    // With home /home/u, "$HOME/Desktop" loses its first 5 characters and becomes /home/u/Desktop.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // An entry that is still not absolute is skipped and the search goes on; without a usable one
    // the caller falls back to ~/Desktop.
    if (!value.empty() && value.front() == '/') return stripTrailingSlash(value);
  }
  return {};
}

// A base folder named by the environment; relative values are ignored, as the XDG rules say.
std::string absoluteEnvironmentPath(const char* name) {
  const std::string value = getEnvironment(name);
  return !value.empty() && value.front() == '/' ? stripTrailingSlash(value) : std::string();
}

}  // namespace

std::string homeFolder() {
  std::string home = getEnvironment("HOME");
  // A relative HOME is treated like a missing one, since its meaning would change with the working
  // directory.
  if (home.empty() || home.front() != '/') {
    home.clear();
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The strings in entry point into this buffer, so pw_dir is copied into home before the block
    // ends.
    char buffer[16384];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty() || home.front() != '/') return {};
  return stripTrailingSlash(home);
}

std::string tempFolder() {
  std::string tmp = getEnvironment("TMPDIR");
  return tmp.empty() ? std::string("/tmp") : stripTrailingSlash(tmp);
}

std::string desktopFolder() {
  const std::string home = homeFolder();
  if (home.empty()) return {};
  std::string desktop = xdgDesktopFromConfig(home);
  return desktop.empty() ? home + "/Desktop" : desktop;
}

std::string programFilesFolder() {
  // Root is handled before the home lookup, so this works for root even without a home.
  if (runningAsRoot()) return "/opt";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/opt";
}

std::string downloadCacheFolder() {
  const std::string xdg = absoluteEnvironmentPath("XDG_CACHE_HOME");
  // An absolute XDG setting wins even for root; the system folder is only the next choice.
  if (!xdg.empty()) return xdg + "/webinstaller";
  if (runningAsRoot()) return "/var/cache/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.cache/webinstaller";
}

std::string logRootFolder() {
  const std::string xdg = absoluteEnvironmentPath("XDG_STATE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller/logs";
  if (runningAsRoot()) return "/var/log/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/state/webinstaller/logs";
}

std::string stateFolder() {
  const std::string setting = getEnvironment("WEBINSTALLER_STATE_DIR");
  // The program's own variable comes before XDG and is used as the complete folder, with no name
  // appended.
  if (!setting.empty()) return stripTrailingSlash(setting);
  const std::string xdg = absoluteEnvironmentPath("XDG_STATE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller";
  if (runningAsRoot()) return "/var/lib/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/state/webinstaller";
}

std::string executablePath() {
  std::error_code ec;
  // The kernel keeps this link to the running executable, so the result depends neither on argv[0]
  // nor on the working directory.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string executableFolder() {
  // An unreadable link gives an empty path, whose parent is empty too.
  return std::filesystem::path(executablePath()).parent_path().string();
}

}  // namespace platform
