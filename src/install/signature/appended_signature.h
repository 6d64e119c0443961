// Signatures appended to native installers in the Linux kernel module format: the signed
// bytes, a detached PKCS #7/CMS SignedData over them, a 12-byte trailer naming its length,
// and the magic "~Module signature appended~\n".
#pragma once

#include <cstdint>
#include <string>

#include "install/signature/byte_source.h"
#include "install/signature/trust_result.h"
#include "install/signature/trust_store.h"

namespace signature {

constexpr char kAppendedSignatureMagic[] = "~Module signature appended~\n";
constexpr std::size_t kAppendedSignatureMagicSize = sizeof kAppendedSignatureMagic - 1;
constexpr std::size_t kAppendedTrailerSize = 12;  // struct module_signature
constexpr std::uint8_t kAppendedIdTypePkcs7 = 2;

struct AppendedLayout {
  std::uint64_t signedLength = 0;  // the signed bytes start at 0
  std::uint64_t signatureOffset = 0;
  std::uint64_t signatureLength = 0;
};

enum class AppendedStatus { NoSignature, BadTrailer, Ok };

// Finds the signature; the trailer must be exactly what the kernel's format allows (PKCS #7
// id type, every other field zero).
AppendedStatus parseAppendedSignature(ByteSource& source, AppendedLayout& layout,
                                      std::string& detail);

// The 12-byte trailer plus magic for a signature of signatureLength bytes.
std::string appendedSignatureTrailer(std::uint32_t signatureLength);

TrustResult verifyAppendedSignature(ByteSource& source, const TrustStore& trust);

}  // namespace signature
