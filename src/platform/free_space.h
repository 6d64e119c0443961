// Free disk space as the user sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes available to the user on the file system of path's nearest existing ancestor (the
// path itself may not exist yet); nothing when even that cannot be asked.
std::optional<std::uint64_t> freeBytesAvailable(const std::string& path);

}  // namespace platform
