// Facts about the kernel and the root file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The kernel's release text ("6.1.0-13-amd64"); empty when unknown.
std::string kernelRelease();
// The hardware name the kernel reports ("x86_64", "aarch64"); empty when unknown.
std::string machineArchitecture();
// The id of the file system mounted at "/", stable until it is re-created; nothing when the
// system does not tell.
std::optional<std::uint64_t> rootFileSystemId();

}  // namespace platform
