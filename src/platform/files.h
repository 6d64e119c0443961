// File facts and removal; paths are UTF-8 with '/'.
#pragma once

#include <cstdint>
#include <optional>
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
// Removes a folder only when it is empty; true when it was removed.
bool removeEmptyFolder(const std::string& path);
// When the entry at path itself (a link is not followed) last changed, in seconds since 1970;
// nothing when there is none.
std::optional<std::int64_t> lastChangeSeconds(const std::string& path);
bool createDirectories(const std::string& path);  // true when it exists afterwards
// Writes data to path through a temporary file, fsync and rename.
bool writeFileAtomically(const std::string& path, const std::string& data);
// Removes the temporary files that writes to path left when the program was killed midway.
void removeInterruptedWrites(const std::string& path);
bool readWholeFile(const std::string& path, std::string& data, std::int64_t maxBytes);

}  // namespace platform
