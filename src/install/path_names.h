// File and folder names taken from server replies and configuration texts. A name that
// comes from outside never leaves the folder it is put into.
#pragma once

#include <string>

namespace install {

// The text after the last "/" of a URL (the whole text when it has none).
std::string urlFileName(const std::string& url);
// name when it is usable as a file name inside a folder; empty for "", "." and "..".
std::string safeFileName(const std::string& name);
// text as one folder or file name: separators, NUL and other control characters become "_";
// "", "." and ".." become "_".
std::string safePathComponent(const std::string& text);
// True when the last component of folder (trailing separators ignored) is name as
// safePathComponent makes it: the folder is the product's own, not one that merely has the
// name somewhere in its path.
bool folderNamedAfter(const std::string& folder, const std::string& name);
// True for a URL of the two web schemes; every URL from a reply or configuration that is
// handed to another program must pass this.
bool isWebUrl(const std::string& url);

}  // namespace install
