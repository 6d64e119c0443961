/*
 * Parses pinned SHA-256 fingerprints from a setting and decides whether a certificate chain
 * contains one of them. The setting is split into tokens, each token becomes 32 bytes or marks the
 * whole pin malformed, and the chain is then hashed certificate by certificate and compared. An
 * empty pin accepts every chain, while a malformed one accepts none.
 */
#include "install/signature/publisher_pin.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "config/endpoints.h"

namespace signature {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

std::optional<Fingerprint> parseFingerprint(const std::string& token) {
  std::string digits;
  // Colons are dropped wherever they stand, so the 95-character form with 31 colons and the bare
  // 64 digits give the same bytes.
  for (const char c : token) {
    if (c != ':') digits.push_back(c);
  }
  if (digits.size() != 64) return std::nullopt;
  Fingerprint out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hexValue(digits[2 * i]);
    const int low = hexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte: "af" gives 10 * 16 + 15 = 175.
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

bool isSeparator(char c) {
  return c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

PublisherPin parsePublisherPin(const std::string& text) {
  PublisherPin pin;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    // The token is empty only when separators end the text, so a trailing comma does not make the
    // pin malformed.
    if (end > i) {
      if (auto fingerprint = parseFingerprint(text.substr(i, end - i))) {
        pin.fingerprints.push_back(*fingerprint);
      } else {
        pin.malformed = true;
      }
    }
    i = end;
  }
  return pin;
}

PublisherPin configuredPublisherPin() {
  return parsePublisherPin(endpoints::publisherPinSetting());
}

std::string publisherPinNote(const PublisherPin& pin) {
  if (pin.empty())
    return "Publisher pin: none set, any trusted code-signing certificate is accepted";
  if (pin.malformed) {
    return "Publisher pin: the setting holds text that is not a SHA-256 fingerprint, no signer "
           "is accepted";
  }
  return {};
}

std::optional<Fingerprint> certificateFingerprint(X509* certificate) {
  Fingerprint out{};
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), out.data(), &length) != 1 ||
      length != out.size()) {
    return std::nullopt;
  }
  return out;
}

bool chainMatchesPin(const PublisherPin& pin, STACK_OF(X509) * chain) {
  if (pin.empty()) return true;
  // A typo beside a valid fingerprint must not leave the pin half open.
  if (pin.malformed) return false;
  // sk_X509_num returns -1 for a null chain, so with a pin set such a chain matches nothing.
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    const std::optional<Fingerprint> fingerprint = certificateFingerprint(sk_X509_value(chain, i));
    if (fingerprint && std::find(pin.fingerprints.begin(), pin.fingerprints.end(), *fingerprint) !=
                           pin.fingerprints.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace signature
