// Files that decide what we trust (extra CA bundles named by the environment): as root, only
// root's own, since under sudo -E the environment is the user's.
#pragma once

#include <string>

namespace platform {

// True unless we run as root and path is not root's own: a regular file (links resolved) that
// root owns and that neither group nor others may write, in folders only root can change
// (isSafeAncestry).
bool mayTrustAsRoot(const std::string& path);

}  // namespace platform
