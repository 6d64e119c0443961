/*
 * Fills one conversion in a text without trusting that text as a printf format. formatOne walks
 * the text and copies it, conversionEnd parses each candidate directive, and the public functions
 * supply the conversion letter and the replacement.
 */
#include "ui/format_text.h"

#include <cctype>
#include <cstdio>

namespace {

// These limits bound the padding and decimals a text can ask for.
constexpr int kMaxWidth = 64;
constexpr int kMaxPrecision = 20;

// Reads flags, width and precision after a '%' at `start`; the position of the conversion
// letter, or npos when the directive is not one we fill in.
std::size_t conversionEnd(const std::string& format, std::size_t start, std::string& directive) {
  std::size_t i = start + 1;
  while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string::npos) ++i;
  int width = 0;
  while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
    width = width * 10 + (format[i] - '0');
    // Checked after each digit, so width never gets past 649 and a long run of digits cannot
    // overflow the int.
    if (width > kMaxWidth) return std::string::npos;
    ++i;
  }
  if (i < format.size() && format[i] == '.') {
    ++i;
    int precision = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      precision = precision * 10 + (format[i] - '0');
      if (precision > kMaxPrecision) return std::string::npos;
      ++i;
    }
  }
  if (i >= format.size()) return std::string::npos;
  // Includes the '%' and the letter, as in "%.1f". The letter is not judged here; formatOne
  // compares it.
  directive = format.substr(start, i - start + 1);
  return i;
}

template <class Fill>
std::string formatOne(const std::string& format, char conversion, Fill fill) {
  std::string out;
  bool filled = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    std::string directive;
    std::size_t end = conversionEnd(format, i, directive);
    // Only the first match is filled. A second one would need another argument, so it falls
    // through and is copied as written.
    if (!filled && end != std::string::npos && format[end] == conversion) {
      out += fill(directive);
      filled = true;
      i = end;
      continue;
    }
    // Only the '%' is copied; the loop then takes the following characters as ordinary text.
    out.push_back('%');
  }
  return out;
}

}  // namespace

std::string formatWithNumber(const std::string& format, double number) {
  return formatOne(format, 'f', [number](const std::string& directive) {
    char buffer[128];
    int length = std::snprintf(buffer, sizeof buffer, directive.c_str(), number);
    // snprintf returns the length it wanted, which for a huge number exceeds the buffer, so it is
    // capped at the 127 characters stored.
    return length < 0 ? std::string()
                      : std::string(buffer, std::min<std::size_t>(length, sizeof buffer - 1));
  });
}

std::string formatWithText(const std::string& format, const std::string& text) {
  return formatOne(format, 's', [&text](const std::string& directive) {
    return directive == "%s" ? text : std::string();
  });
}
