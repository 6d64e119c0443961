/*
 * Fills a GUID from OpenSSL's random generator and prints it in two layouts. The fields are built
 * by shifts and printed as numbers, so the text does not depend on the machine's byte order.
 */
#include "telemetry/text/guid_text.h"

#include <openssl/rand.h>

#include <cstdio>

namespace guidtext {

std::optional<Guid> newGuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  Guid guid;
  guid.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
  guid.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  // Keeps 12 random bits and sets the top four to version 4: 0xABCD becomes 0x4BCD.
  guid.data3 = static_cast<std::uint16_t>((((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000);
  for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
  // The top two bits become binary 10, the standard variant, so this byte lies between 0x80 and
  // 0xBF.
  guid.data4[0] = static_cast<std::uint8_t>((guid.data4[0] & 0x3F) | 0x80);
  return guid;
}

std::string formatIdentity(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::string formatSessionId(const Guid& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

}  // namespace guidtext
