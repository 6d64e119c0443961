/*
 * Reads a decimal number at the start of a text and ignores what follows it. One parser records
 * the value, the sign and whether it met digits or an overflow. The public functions differ in how
 * they treat bad input: the parse pair refuses it, the text pair turns it into 0 or the nearest
 * limit.
 */
#include "config/number_text.h"

#include <limits>

namespace numbertext {
namespace {

struct Parsed {
  bool anyDigit = false;
  bool overflow = false;
  bool negative = false;
  std::int64_t value = 0;
};

Parsed parse(std::string_view text) {
  Parsed result;
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  // Accumulate negatively so that INT64_MIN is reachable.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result.anyDigit = true;
    const int digit = text[i] - '0';
    // Tests before multiplying whether value * 10 - digit would fall below kMin. With value
    // -922337203685477580 a digit 8 still fits and gives kMin exactly, while a 9 overflows. After
    // that value stays at kMin, so further digits fail this test too and are just stepped over.
    if (value < (kMin + digit) / 10) {
      result.overflow = true;
      value = kMin;
      continue;
    }
    value = value * 10 - digit;
  }
  if (!result.negative) {
    // kMin has no positive counterpart, so 9223372036854775808 without a minus sign overflows and
    // is clamped to the maximum.
    if (value == kMin) {
      result.overflow = true;
      result.value = std::numeric_limits<std::int64_t>::max();
    } else {
      result.value = -value;
    }
  } else {
    result.value = value;
  }
  return result;
}

}  // namespace

std::optional<std::int64_t> parseLeadingInt64(std::string_view text) {
  Parsed p = parse(text);
  if (!p.anyDigit || p.overflow) return std::nullopt;
  return p.value;
}

std::optional<int> parseLeadingInt(std::string_view text) {
  auto value = parseLeadingInt64(text);
  if (!value || *value > std::numeric_limits<int>::max() ||
      *value < std::numeric_limits<int>::min()) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::int64_t textToInt64(std::string_view text) {
  Parsed p = parse(text);
  return p.anyDigit ? p.value : 0;
}

// Clamps twice, first to 64 bits and then to int: "3000000000" gives 2147483647.
int textToInt(std::string_view text) {
  const std::int64_t value = textToInt64(text);
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace numbertext
