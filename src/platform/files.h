// File facts and removal; paths are UTF-8 with '/'.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

bool fileExists(const std::string& path);  // a regular file
bool directoryExists(const std::string& path);
std::int64_t fileSize(const std::string& path);  // -1 when missing or not a file
bool deleteFile(const std::string& path);
bool createDirectories(const std::string& path);  // true when it exists afterwards
// Writes data to path through a temporary file, fsync and rename.
bool writeFileAtomically(const std::string& path, const std::string& data);
bool readWholeFile(const std::string& path, std::string& data, std::int64_t maxBytes);

}  // namespace platform
