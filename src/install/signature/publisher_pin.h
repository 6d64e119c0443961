// The vendor's publisher, pinned: SHA-256 fingerprints of its code-signing certificates or of
// the CA that issues them. When any is set, a signature verifies only when the signer's
// certificate or a certificate of its chain has one of them; a signer that merely chains to
// some trusted root is someone else.
#pragma once

#include <openssl/x509.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace signature {

using Fingerprint = std::array<std::uint8_t, 32>;

struct PublisherPin {
  std::vector<Fingerprint> fingerprints;
  // The setting held text that is not a fingerprint: nothing can match, every signer is
  // refused (a typo must not open the pin).
  bool malformed = false;
  bool empty() const { return fingerprints.empty() && !malformed; }
};

// Parses the setting: fingerprints as 64 hex digits, each byte optionally separated by ":"
// (as openssl prints them), separated by commas, semicolons or white space.
PublisherPin parsePublisherPin(const std::string& text);

// WEBINSTALLER_PUBLISHER_SHA256, else the build's default.
PublisherPin configuredPublisherPin();
// The log line a check adds for an unset or unusable pin; empty for a usable one.
std::string publisherPinNote(const PublisherPin& pin);

std::optional<Fingerprint> certificateFingerprint(X509* certificate);

// True when no pin is set, or a certificate of chain (signer first) matches it; never for a
// malformed pin, whatever valid fingerprints it also holds.
bool chainMatchesPin(const PublisherPin& pin, STACK_OF(X509) * chain);

}  // namespace signature
