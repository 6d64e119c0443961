// The machine facts the checks before installation look at, read from the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/install_session.h"

namespace install {

// Bytes available to the user on the file system of path's nearest existing ancestor.
std::optional<std::uint64_t> systemFreeBytes(const std::string& path);
// Every process with the base name of its program (/proc/<pid>/exe, else argv[0]).
std::optional<std::vector<ProcessEntry>> systemProcessList();

// The session's probes, falling back to the system ones.
std::optional<std::uint64_t> freeBytesFor(const InstallSession& session, const std::string& path);
std::optional<std::vector<ProcessEntry>> processListFor(const InstallSession& session);

}  // namespace install
