// Folders only we may change: downloads wait in one until they are checked and run, and the
// log is written into one, so nobody else may add, replace or link files there in between.
#pragma once

#include <string>

namespace platform {

// Ours, a real folder (not a link to one), and writable by nobody else.
bool isPrivateFolder(const std::string& path);
// Creates path with rights for us alone (0700 whatever the umask); false with the errno value
// in error (EEXIST when something is there already).
bool createPrivateFolder(const std::string& path, int& error);
// Creates a new private folder named prefix plus six random characters: its path, or empty
// with the errno value in error.
std::string createUniquePrivateFolder(const std::string& prefix, int& error);

// No one but us and root can rename or replace what lies inside folder: every folder from the
// root down to it (links resolved) belongs to root or to us and is not writable by others,
// unless it is sticky (as /tmp is).
bool isSafeAncestry(const std::string& folder);

// Makes path a private folder of ours, creating every missing folder on the way for us alone
// (0700). An existing path is accepted only when it is ours, a real folder and closed to
// writes by others; its mode then becomes 0700. The folders above it must pass
// isSafeAncestry. False with the errno value in error (EEXIST: something not ours is there;
// EPERM: a folder on the way is not safe).
bool ensurePrivateFolder(const std::string& path, int& error);

// A fresh private folder in the temporary folder, "webinstaller-" + name + six random
// characters; empty when none could be made.
std::string freshPrivateTempFolder(const std::string& name);

// path made private (ensurePrivateFolder); when it cannot be, a fresh private folder beside it,
// else one in the temporary folder. fresh tells which. Empty when no private folder could be
// made at all.
std::string privateFolderOrFresh(const std::string& path, bool& fresh);

}  // namespace platform
