// New random GUIDs and the two ways this program writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace guidtext {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

// A random (version 4) GUID; nothing when the system has no randomness to give.
std::optional<Guid> newGuid();

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X": the stored client identity.
std::string formatIdentity(const Guid& guid);
// "%08X%04X%04x%02X..." (third group lower case, no separators): the report session id.
std::string formatSessionId(const Guid& guid);

}  // namespace guidtext
