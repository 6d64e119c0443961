#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool ownedByUs(const struct stat& info) {
  return info.st_uid == ::geteuid();
}

// Only write bits count, so 0755 passes here although others can read; makeOwnerOnly takes those
// rights away afterwards.
bool closedToOthers(const struct stat& info) {
  return (info.st_mode & 022) == 0;
}

// The mode is set on the folder we opened, never through a link planted meanwhile; the umask
// may have taken bits away at creation, and an older folder of ours may be readable by others.
bool makeOwnerOnly(const std::string& path, int& error) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    error = errno;
    return false;
  }
  if (!ownedByUs(info) || !closedToOthers(info)) {
    error = EEXIST;
    return false;
  }
  // The mask 07777 includes the setuid, setgid and sticky bits, so 02700 is reset as well, while a
  // folder already at 0700 needs no change.
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    error = errno;
    return false;
  }
  return true;
}

// Normalizing comes first, so that "/a/./b" and "/a/x/../b" both give "/a". The parent of "/" is
// "/" itself, which is where the recursion in ensurePrivateFolder ends.
std::string parentOf(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().parent_path().string();
}

// A folder on the way: root's or ours, and writable by nobody else unless it is sticky.
bool isSafeStep(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != 0 && !ownedByUs(info)) return false;
  return (info.st_mode & S_IWOTH) == 0 || (info.st_mode & S_ISVTX) != 0;
}

void appendParts(const std::string& path, std::deque<std::string>& parts, bool front) {
  std::deque<std::string> found;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") found.push_back(part);
    start = end + 1;
  }
  if (front) {
    parts.insert(parts.begin(), found.begin(), found.end());
  } else {
    parts.insert(parts.end(), found.begin(), found.end());
  }
}

UniqueFd openRootFolder(int& error) {
  UniqueFd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    error = errno;
  } else if (!isSafeStep(fd.get())) {
    error = EPERM;
    fd.reset();
  }
  return fd;
}

// Opens folder by walking from "/" one name at a time through descriptors (openat with
// O_NOFOLLOW and O_DIRECTORY), each folder checked (isSafeStep) before the next name is looked
// up in it, so that nothing swapped after a check is followed. A link on the way is followed
// only when it is root's or ours (a sticky folder lets others put links of theirs there); its
// target is walked the same way. With create, missing folders are made for us alone.
UniqueFd openSafeFolder(const std::string& folder, bool create, int& error) {
  error = 0;
  if (folder.empty() || folder.front() != '/') {
    error = EINVAL;
    return {};
  }
  std::deque<std::string> parts;
  appendParts(folder, parts, false);
  UniqueFd current = openRootFolder(error);
  int links = 0;
  while (current && !parts.empty()) {
    const std::string name = parts.front();
    parts.pop_front();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(current.get(), name.c_str(), kFlags));
    if (!next && errno == ENOENT && create) {
      if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return {};
      }
      next.reset(::openat(current.get(), name.c_str(), kFlags));
      struct stat info {};
      // The umask may have taken bits away; never widen what someone else made meanwhile.
      if (next && ::fstat(next.get(), &info) == 0 && ownedByUs(info) &&
          (info.st_mode & 07777) != 0700) {
        ::fchmod(next.get(), 0700);
      }
    }
    if (!next) {
      const int openError = errno;
      struct stat link {};
      if ((openError == ELOOP || openError == ENOTDIR) &&
          ::fstatat(current.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode)) {
        if ((link.st_uid != 0 && !ownedByUs(link)) || ++links > 40) {
          error = EPERM;
          return {};
        }
        char target[4096];
        const ssize_t length = ::readlinkat(current.get(), name.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
          error = EPERM;
          return {};
        }
        const std::string text(target, static_cast<std::size_t>(length));
        appendParts(text, parts, true);
        if (text.front() == '/') current = openRootFolder(error);
        continue;
      }
      error = openError;
      return {};
    }
    if (!isSafeStep(next.get())) {
      error = EPERM;
      return {};
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace

// lstat looks at the path itself, so a link to a folder is refused even if its target would pass.
bool isPrivateFolder(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && ownedByUs(info) && closedToOthers(info);
}

bool createPrivateFolder(const std::string& path, int& error) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    error = errno;
    return false;
  }
  error = 0;
  return makeOwnerOnly(path, error);
}

std::string createUniquePrivateFolder(const std::string& prefix, int& error) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp makes the folder with rights for its owner alone.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = errno;
    return {};
  }
  error = 0;
  return pattern;
}

bool isSafeAncestry(const std::string& folder) {
  int error = 0;
  return static_cast<bool>(openSafeFolder(folder, false, error));
}

bool ensurePrivateFolder(const std::string& path, int& error) {
  error = 0;
  if (path.empty() || path.front() != '/') {
    error = EINVAL;
    return false;
  }
  const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  std::string name = normal.filename().string();
  std::string parent = normal.parent_path().string();
  if (name.empty()) {  // a trailing "/"
    name = std::filesystem::path(parent).filename().string();
    parent = std::filesystem::path(parent).parent_path().string();
  }
  if (name.empty() || name == "..") {
    error = EINVAL;
    return false;
  }
  // The folders on the way, checked (and the missing ones made for us alone) through
  // descriptors; the folder itself is then made or opened in the parent we checked.
  UniqueFd above = openSafeFolder(parent.empty() ? "/" : parent, true, error);
  if (!above) {
    if (error == EPERM || error == ENOTDIR || error == ELOOP) error = EPERM;
    return false;
  }
  const bool made = ::mkdirat(above.get(), name.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    error = errno;
    return false;
  }
  const UniqueFd fd(
      ::openat(above.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    error = errno == ELOOP || errno == ENOTDIR ? EEXIST : errno;
    return false;
  }
  if (!ownedByUs(info) || !closedToOthers(info)) {
    error = EEXIST;
    return false;
  }
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    error = errno;
    return false;
  }
  return true;
}

std::string privateFolderOrFresh(const std::string& path, bool& fresh) {
  fresh = false;
  int error = 0;
  if (ensurePrivateFolder(path, error)) return path;
  // Set before the fallbacks are tried, so it is true even when they fail and the result is empty.
  fresh = true;
  const std::string parent = parentOf(path);
  const std::string name = std::filesystem::path(path).lexically_normal().filename().string();
  if (!parent.empty() && isSafeAncestry(parent)) {
    // The first fallback stays in the same parent: "/a/data" becomes "/a/data." plus six random
    // characters. The temporary folder comes second.
    std::string beside = createUniquePrivateFolder(path + ".", error);
    if (!beside.empty()) return beside;
  }
  return freshPrivateTempFolder(name);
}

std::string freshPrivateTempFolder(const std::string& name) {
  const std::string temp = tempFolder();
  if (!isSafeAncestry(temp)) return {};
  int error = 0;
  return createUniquePrivateFolder(temp + "/webinstaller-" + (name.empty() ? "run" : name) + ".",
                                   error);
}

}  // namespace platform
