// Decimal text to integer the way the configuration reads numbers: optional blanks and sign,
// then digits up to the first non-digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace numbertext {

// Nothing when the text does not start with a number or the number does not fit.
std::optional<std::int64_t> parseLeadingInt64(std::string_view text);
std::optional<int> parseLeadingInt(std::string_view text);

// 0 for empty or non-numeric text; out-of-range values clamp to the type's limits.
int textToInt(std::string_view text);
std::int64_t textToInt64(std::string_view text);

}  // namespace numbertext
