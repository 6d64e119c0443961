/*
 * Wraps OpenSSL's one-shot block coder so that both directions take views and return strings cut
 * to their real length.
 */
#include "telemetry/text/base64_text.h"

#include <openssl/evp.h>

#include <climits>

namespace base64text {

std::string encode(std::string_view data) {
  if (data.empty()) return {};
  // The coder counts in int and writes four characters for three bytes: the largest size accepted
  // here, 1610612730, gives 2147483640 characters, still within INT_MAX.
  if (data.size() > static_cast<std::size_t>(INT_MAX / 4 * 3 - 3)) return {};
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text; the resize below
  // removes it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()));
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.empty()) return std::string();
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // The block decoder counts padding as zero bytes; drop them again.
  std::size_t padding = 0;
  // "TQ==" decodes to a block of 3 bytes, and its two "=" leave the single byte "M".
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

}  // namespace base64text
