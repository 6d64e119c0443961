// Which digest algorithms a signature may use, and streamed digests of file ranges.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "install/signature/byte_source.h"
#include "install/signature/pe_image.h"

namespace signature {

// The digest named by an algorithm identifier, or nullptr when it is unknown or too weak
// (MD5, SHA-1 and anything shorter than 256 bits); detail says which.
const EVP_MD* acceptableDigest(const ASN1_OBJECT* algorithm, std::string& detail);

// Digests the ranges of source in order, in fixed-size blocks.
bool digestRanges(ByteSource& source, const EVP_MD* md, const std::vector<ByteRange>& ranges,
                  std::vector<unsigned char>& digest);

}  // namespace signature
