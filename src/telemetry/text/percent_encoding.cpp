/*
 * Runs both public encoders through one loop; each supplies the bytes to keep and the case of its
 * hex digits.
 */
#include "telemetry/text/percent_encoding.h"

namespace percentencoding {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <typename KeepFn>
std::string encode(std::string_view text, const char* hexDigits, KeepFn keep) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, a byte above 0x7F would be negative and index outside the digits
    // below. As unsigned, 0xE9 gives "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hexDigits[c >> 4]);
      out.push_back(hexDigits[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string encodeValue(std::string_view text) {
  return encode(text, "0123456789ABCDEF", [](unsigned char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// The input is a whole string of name=value pairs, so "&" and "=" pass. "%" does not: an existing
// "%20" becomes "%2520".
std::string encodeGa4Parameters(std::string_view text) {
  return encode(text, "0123456789abcdef", [](unsigned char c) {
    if (isAsciiAlnum(c)) return true;
    switch (c) {
      case '-':
      case '_':
      case '.':
      case '!':
      case '~':
      case '&':
      case '=':
      case '*':
      case '\'':
      case '(':
      case ')':
        return true;
      default:
        return false;
    }
  });
}

}  // namespace percentencoding
