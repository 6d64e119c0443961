// Folders only we may change: downloads wait in one until they are checked and run, so
// nobody else may add, replace or link files there in between.
#pragma once

#include <string>

namespace platform {

// Ours, a real folder (not a link to one), and writable by nobody else.
bool isPrivateFolder(const std::string& path);
// Creates path with rights for us alone; false with the errno value in error (EEXIST when
// something is there already).
bool createPrivateFolder(const std::string& path, int& error);
// Creates a new private folder named prefix plus six random characters: its path, or empty
// with the errno value in error.
std::string createUniquePrivateFolder(const std::string& prefix, int& error);

}  // namespace platform
