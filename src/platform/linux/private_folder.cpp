/*
 * Creates and checks folders that only the current user can write to, and falls back to a new one
 * with a random name when the wanted one cannot be used. ensurePrivateFolder works from the top
 * down: missing parents are made first, the chain above is checked, and only then is the folder
 * itself created or taken over. Ownership is compared with the effective user id. Failures come
 * back as false or an empty string, with the cause in the error argument where there is one.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Resolves all links, then checks each folder from "/" down: it must belong to root or to us, and
// if everyone may write to it, it needs the sticky bit, which keeps users from renaming or
// deleting each other's entries. So /tmp with mode 1777 passes and with 0777 fails.
bool isSafeAncestry(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec || !real.is_absolute()) return false;
  std::filesystem::path step;
  for (const auto& part : real) {
    step /= part;
    struct stat info {};
    if (::lstat(step.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != 0 && !ownedByUs(info)) return false;
    if ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
  }
  return true;
}

bool ensurePrivateFolder(const std::string& path, int& error) {
  error = 0;
  if (path.empty() || path.front() != '/') {
    error = EINVAL;
    return false;
  }
  const std::string parent = parentOf(path);
  if (!parent.empty() && parent != path) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) {
      // The folders on the way are ours too, made for us alone.
      if (errno != ENOENT || !ensurePrivateFolder(parent, error)) {
        // If stat failed for a reason other than ENOENT, the recursion did not run and error is
        // still 0, so the errno of stat is reported.
        if (error == 0) error = errno;
        return false;
      }
    }
    if (!isSafeAncestry(parent)) {
      error = EPERM;
      return false;
    }
  }
  if (createPrivateFolder(path, error)) return true;
  // EEXIST is the one failure to go on from: the folder may be ours from an earlier run, which the
  // next check decides.
  if (error != EEXIST) return false;
  if (!isPrivateFolder(path)) {
    error = EEXIST;
    return false;
  }
  return makeOwnerOnly(path, error);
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
