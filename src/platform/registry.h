// Registry-equivalent settings store: hives of key paths holding named values, kept in one
// small file per hive. Every write is a locked read-modify-write followed by an atomic
// replace, so two processes writing at once lose nothing and a crash never leaves half a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class RegistryHive { LocalMachine, CurrentUser };

// Folder that holds the store files: WEBINSTALLER_STATE_DIR when set; otherwise the system
// state folder for HKLM when root, else the per-user state folder.
std::string registryFolder(RegistryHive hive);

std::optional<std::string> readRegistryString(RegistryHive hive, const std::string& key,
                                              const std::string& name);
std::optional<std::uint32_t> readRegistryDword(RegistryHive hive, const std::string& key,
                                               const std::string& name);
bool writeRegistryString(RegistryHive hive, const std::string& key, const std::string& name,
                         const std::string& value);
bool writeRegistryDword(RegistryHive hive, const std::string& key, const std::string& name,
                        std::uint32_t value);
bool deleteRegistryValue(RegistryHive hive, const std::string& key, const std::string& name);
bool registryKeyExists(RegistryHive hive, const std::string& key);

}  // namespace platform
