// File facts and removal; paths are UTF-8 with '/'.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool fileExists(const std::string& path);  // a regular file
bool directoryExists(const std::string& path);
std::int64_t fileSize(const std::string& path);  // -1 when missing or not a file
// Bytes the file already occupies on disk (a sparse file counts only what was written); 0
// when missing.
std::int64_t allocatedBytes(const std::string& path);
// Removes a folder and everything in it, never following links; true when it is gone.
bool removeFolderTree(const std::string& path);
bool deleteFile(const std::string& path);
bool createDirectories(const std::string& path);  // true when it exists afterwards
// Writes data to path through a temporary file, fsync and rename.
bool writeFileAtomically(const std::string& path, const std::string& data);
bool readWholeFile(const std::string& path, std::string& data, std::int64_t maxBytes);

}  // namespace platform
