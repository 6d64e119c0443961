// Walking folders without following links: listing, link targets and existence.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Entry names of a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> listFolder(const std::string& folder);
// A folder itself, not a symbolic link to one (links could make a walk loop).
bool isFolderNotLink(const std::string& path);
// Anything at path, links followed.
bool pathExists(const std::string& path);
// What the symbolic link at path points to, as written; empty when it is not a link.
std::string symbolicLinkTarget(const std::string& path);

}  // namespace platform
