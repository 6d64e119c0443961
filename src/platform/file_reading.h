// Reading files piece by piece, and whether a file may be read at all.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Reads the regular file at path from its start in pieces of at most chunkBytes, handing each
// to visit until visit returns false or the file ends. False when path is not a regular file
// or cannot be opened (a pipe or device never blocks the caller).
bool readFileInChunks(const std::string& path, std::size_t chunkBytes,
                      const std::function<bool(std::string_view)>& visit);

// The calling user may open path for reading.
bool isReadableByUser(const std::string& path);

}  // namespace platform
