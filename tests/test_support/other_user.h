// Another real account for the tests that play a second user on the machine: folders and
// links made by the test (as root) and handed to that user, as if the user had made them.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace testsupport {

// uid and gid of "nobody": a real second account. Nothing when this process cannot give files
// away (not root) or the account is missing.
inline std::optional<std::pair<uid_t, gid_t>> otherUser() {
  if (::geteuid() != 0) return std::nullopt;
  const struct passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
  return std::make_pair(entry->pw_uid, entry->pw_gid);
}

// A folder of the other user with the given mode; false when it could not be made.
inline bool makeOthersFolder(const std::string& path, mode_t mode) {
  const auto user = otherUser();
  if (!user || ::mkdir(path.c_str(), 0700) != 0) return false;
  return ::chown(path.c_str(), user->first, user->second) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// A symbolic link of the other user at path, pointing at target.
inline bool plantOthersLink(const std::string& target, const std::string& path) {
  const auto user = otherUser();
  if (!user || ::symlink(target.c_str(), path.c_str()) != 0) return false;
  return ::lchown(path.c_str(), user->first, user->second) == 0;
}

// Sets the umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace testsupport
