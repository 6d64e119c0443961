// Percent-encoding for the two places text enters a request: form and query values, where
// only the unreserved characters stay as they are, and the GA4 parameter string, which keeps
// its own separators.
#pragma once

#include <string>
#include <string_view>

namespace percentencoding {

// A form or query value: letters, digits and - . _ ~ stay; every other byte becomes "%XX"
// (upper-case hex), so no value can add a field or end the one it is in.
std::string encodeValue(std::string_view text);

// The GA4 parameter string: letters, digits and - _ . ! ~ & = * ' ( ) stay; every other
// byte becomes "%xx" (lower-case hex).
std::string encodeGa4Parameters(std::string_view text);

}  // namespace percentencoding
