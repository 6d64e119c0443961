/*
 * Turns the attribute text of skin layouts into colours, integers, booleans, lists and rectangles.
 * The scalar readers strip outer white space through trimmed() and work on views, so a number or
 * colour is read without copying. parseInt() is the base of the numeric readers, and its clamp
 * carries over to lists, edges, rectangles and sizes. Text that cannot be read becomes an empty
 * optional, the caller's fallback or 0, depending on the reader.
 */
#include "ui/kit/layout/attribute_values.h"

#include <algorithm>
#include <cctype>

namespace kit {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> parseColor(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  // With at most eight digits the shifts below cannot push bits out of the 32-bit value. "#FF8000"
  // leaves the loop as 0x00FF8000 and becomes 0xFFFF8000 once the opaque alpha is added.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  Color value = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    value = (value << 4) | static_cast<Color>(d);
  }
  if (text.size() == 6) value |= 0xFF000000u;
  return value;
}

std::optional<int> parseInt(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // Clamped at every digit, so the product stays at or below 163849 however long the number is.
    // "-99999" stops at 16384 and comes out as -16384; "12px" reads as 12.
    value = std::min<long long>(value * 10 + (c - '0'), kMaxCoordinate);
  }
  return static_cast<int>(negative ? -value : value);
}

int parseIntClamped(std::string_view text, int fallback, int low, int high) {
  auto value = parseInt(text);
  if (!value) return fallback;
  return std::clamp(*value, low, high);
}

bool parseBool(std::string_view text, bool fallback) {
  text = trimmed(text);
  if (equalsIgnoringCase(text, "true") || text == "1") return true;
  if (equalsIgnoringCase(text, "false") || text == "0") return false;
  return fallback;
}

// The result has `count` items whatever the text holds: "4,,x" with a count of 4 gives 4, 0, 0, 0,
// and items beyond the count are ignored. parseEdges(), parseRect() and parseSize() rely on this
// and index it without a check.
std::vector<int> parseIntList(std::string_view text, std::size_t count) {
  std::vector<int> values(count, 0);
  std::size_t index = 0;
  while (index < count) {
    std::size_t comma = text.find(',');
    values[index++] = parseInt(text.substr(0, comma)).value_or(0);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return values;
}

Edges parseEdges(std::string_view text) {
  auto v = parseIntList(text, 4);
  return {v[0], v[1], v[2], v[3]};
}

Rect parseRect(std::string_view text) {
  auto v = parseIntList(text, 4);
  return {v[0], v[1], v[2], v[3]};
}

Size parseSize(std::string_view text) {
  auto v = parseIntList(text, 2);
  return {std::max(0, v[0]), std::max(0, v[1])};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace kit
