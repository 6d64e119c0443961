// Standard Base64 (with "=" padding) for the report's client id and the stored channel names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base64text {

std::string encode(std::string_view data);
// Nothing when the text is not well-formed Base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace base64text
