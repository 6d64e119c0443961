/*
 * Builds a machine id from two hardware readings: each text is hashed with a key and a label, and
 * the leading digest bytes are printed as hexadecimal. clientId joins the two results, serial
 * first. A missing reading stays an empty string throughout, so the id can hold one part or none.
 */
#include "telemetry/privacy/client_identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "telemetry/probes/system_probes.h"

namespace clientidentity {
namespace {

using Digest = std::array<unsigned char, 32>;

// Each identifier is hashed under its own label, so equal raw texts of two kinds never give
// equal hashes.
Digest keyedHash(std::string_view key, std::string_view label, const std::string& value) {
  // The zero byte marks where the label ends; without it, label "a" with value "bc" and label "ab"
  // with value "c" would give the same message.
  const std::string message = std::string(label) + '\0' + value;
  Digest digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
       &length);
  return digest;
}

// Big-endian: bytes 12 34 AB CD with count 4 give 0x1234ABCD. A count above 8 would shift the
// first bytes out.
std::uint64_t leadingBytes(const Digest& digest, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | digest[i];
  return value;
}

}  // namespace

HardwareIds probeHardwareIds() {
  HardwareIds ids;
  probes::getVolumeSerial(ids.volumeSerial);
  probes::getMacAddress(ids.macAddress);
  return ids;
}

std::string_view productIdKey() {
  return WEBINSTALLER_ID_HASH_KEY;
}

std::string hashedVolumeSerial(const std::string& serial, std::string_view key) {
  if (serial.empty()) return {};
  constexpr std::size_t kDwordDigits = 8;
  // A serial of 8 digits takes 4 digest bytes, one of 9 digits takes 8. Leading zeros are not
  // printed.
  const std::size_t bytes = serial.size() > kDwordDigits ? 8 : 4;
  const std::uint64_t value = leadingBytes(keyedHash(key, "volume-serial", serial), bytes);
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string hashedMacAddress(const std::string& mac, std::string_view key) {
  if (mac.empty()) return {};
  const Digest digest = keyedHash(key, "mac-address", mac);
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", digest[0], digest[1], digest[2],
                digest[3], digest[4], digest[5]);
  return text;
}

std::string clientId(const HardwareIds& ids, std::string_view key) {
  return hashedVolumeSerial(ids.volumeSerial, key) + hashedMacAddress(ids.macAddress, key);
}

}  // namespace clientidentity
