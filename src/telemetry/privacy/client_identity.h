// The machine's analytics id without its hardware identifiers: the volume serial and the MAC
// address never leave the machine as they are; each is replaced by a keyed hash (HMAC-SHA-256
// under the product's id key, a build setting) printed in the raw value's own form, so the
// id stays stable per machine and keeps its length and character set.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace clientidentity {

// The raw probe answers: volume serial ("%X") and MAC address (twelve upper-case hex
// digits); either is empty when it cannot be determined.
struct HardwareIds {
  std::string volumeSerial;
  std::string macAddress;
};

// Where the raw answers come from; tests hand in machines of their own.
using HardwareProbe = std::function<HardwareIds()>;
HardwareIds probeHardwareIds();

// The build's id key (WEBINSTALLER_ID_HASH_KEY).
std::string_view productIdKey();

// "%X" of the first 4 bytes of the keyed hash, or of the first 8 when the raw serial has more
// than 8 digits (a 64-bit filesystem id); empty for an empty serial.
std::string hashedVolumeSerial(const std::string& serial, std::string_view key = productIdKey());
// Twelve upper-case hex digits of the keyed hash; empty for an empty MAC text.
std::string hashedMacAddress(const std::string& mac, std::string_view key = productIdKey());

// Hashed serial followed by hashed MAC.
std::string clientId(const HardwareIds& ids, std::string_view key = productIdKey());

}  // namespace clientidentity
