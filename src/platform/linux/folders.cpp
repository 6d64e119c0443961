#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/private_folder.h"
#include "platform/system_info.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// The size test keeps "/" itself from becoming empty.
std::string stripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Root keeps out of folders that belong to someone else: every folder on the way that exists
// (the link and where it leads) belongs to root.
bool onlyRootsFoldersOnTheWay(const std::string& path) {
  std::filesystem::path step;
  for (const auto& part : std::filesystem::path(path).lexically_normal()) {
    step /= part;
    struct stat own {};
    if (::lstat(step.c_str(), &own) != 0) {
      if (errno == ENOENT) return true;  // made by us from here on
      return false;
    }
    if (own.st_uid != 0) return false;
    struct stat target {};
    if (::stat(step.c_str(), &target) == 0 && target.st_uid != 0) return false;
  }
  return true;
}

// Reads XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" style values).
std::string xdgDesktopFromConfig(const std::string& home) {
  std::string config = xdgBaseFolder("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return stripTrailingSlash(value);
  }
  return {};
}

}  // namespace

std::string xdgBaseFolder(const char* name) {
  const std::string value = getEnvironment(name);
  if (value.empty() || value.front() != '/') return {};
  std::string folder = stripTrailingSlash(value);
  // Under sudo -E the user's own values reach root: root's files would land in the user's
  // folders, and the user's files would be read as root's.
  if (runningAsRoot() && !onlyRootsFoldersOnTheWay(folder)) return {};
  return folder;
}

bool makeStateFolder(const std::string& path) {
  if (path.empty()) return false;
  int error = 0;
  if (ensurePrivateFolder(path, error)) return true;
  if (error != EEXIST) return false;
  // A folder of ours left open to others by an older run under a loose umask: closed now.
  // What others may have put into it meanwhile is never trusted (files are read only when
  // they are ours and closed to others).
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid() ||
      ::fchmod(fd.get(), 0700) != 0) {
    return false;
  }
  return ensurePrivateFolder(path, error);
}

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
  const std::string xdg = xdgBaseFolder("XDG_CACHE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller";
  if (runningAsRoot()) return "/var/cache/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.cache/webinstaller";
}

std::string logRootFolder() {
  const std::string xdg = xdgBaseFolder("XDG_STATE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller/logs";
  if (runningAsRoot()) return "/var/log/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/state/webinstaller/logs";
}

std::string stateFolder() {
  const std::string setting = getEnvironment("WEBINSTALLER_STATE_DIR");
  if (!setting.empty()) return stripTrailingSlash(setting);
  const std::string xdg = xdgBaseFolder("XDG_STATE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller";
  if (runningAsRoot()) return "/var/lib/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/state/webinstaller";
}

bool makeInstallFolder(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  const std::filesystem::path target = std::filesystem::path(path).lexically_normal();
  std::filesystem::path existing = target;
  std::vector<std::filesystem::path> missing;
  struct stat info {};
  while (::stat(existing.c_str(), &info) != 0) {
    if (errno != ENOENT || !existing.has_relative_path()) return false;
    missing.push_back(existing);
    existing = existing.parent_path();
  }
  if (!S_ISDIR(info.st_mode) || !isSafeAncestry(existing.string())) return false;
  for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
    // 0755 cannot gain write bits for others from a loose umask; only lose some.
    if (::mkdir(step->c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return isSafeAncestry(target.string());
}

bool isProgramSafeToStart(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return false;
  struct stat info {};
  if (::lstat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & S_IWOTH) != 0) return false;
  return isSafeAncestry(real.parent_path().string());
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
