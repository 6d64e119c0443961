// Well-known folders and the running executable.
#pragma once

#include <string>

namespace platform {

std::string tempFolder();  // $TMPDIR or /tmp
// $HOME, else the home folder of our passwd entry; empty when neither names an absolute path
// (callers then refuse rather than use a shared folder).
std::string homeFolder();
std::string desktopFolder();       // XDG desktop folder, else ~/Desktop; empty without a home
std::string programFilesFolder();  // /opt when root, else ~/.local/opt; empty without a home
// The program's own folder for downloads: $XDG_CACHE_HOME/webinstaller, else
// /var/cache/webinstaller for root and ~/.cache/webinstaller for others; empty without a home.
std::string downloadCacheFolder();
// The program's own folder for logs: $XDG_STATE_HOME/webinstaller/logs, else
// /var/log/webinstaller for root and ~/.local/state/webinstaller/logs for others; empty
// without a home.
std::string logRootFolder();
// The program's own state (cookies, settings): WEBINSTALLER_STATE_DIR; else
// $XDG_STATE_HOME/webinstaller; else /var/lib/webinstaller for root and
// ~/.local/state/webinstaller for others; empty without a home.
std::string stateFolder();
// An XDG base folder from the environment (XDG_STATE_HOME, ...): empty when unset, relative,
// or, as root, when a folder on its way belongs to another user.
std::string xdgBaseFolder(const char* name);
// Makes the state folder (and the folders missing above it) for us alone, 0700 whatever the
// umask; a folder of ours that others may write becomes 0700. False when it cannot be ours.
bool makeStateFolder(const std::string& path);
// Makes the installation folder: the nearest folder that exists, and every folder above it,
// must belong to root or to us and be closed to writes by others unless sticky (else nothing
// is made, another user could replace what we install); the missing folders are made 0755
// whatever the umask. False when the folder is not there and safe afterwards.
bool makeInstallFolder(const std::string& path);
// A program we may start for the user: a regular file of root's or ours that others cannot
// write, in folders that pass the same rule (links resolved).
bool isProgramSafeToStart(const std::string& path);
std::string executablePath();    // full path of the running program
std::string executableFolder();  // its folder, without a trailing separator

}  // namespace platform
