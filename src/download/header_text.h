// Reading HTTP response header text. Header names are case-insensitive (and always lower
// case over HTTP/2), so names are matched that way, and only at the start of a line: a
// "Content-Location" header is not a "Location" header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace headertext {

// The header text of one response: its status line and the header lines after it.
struct ResponseBlock {
  int statusCode = 0;
  std::string_view text;
};

// Splits text holding the header blocks of a redirect chain, one after another.
std::vector<ResponseBlock> splitResponses(std::string_view text);

// Value of the first header line named `name` (without the colon), leading blanks and the
// line break removed; nothing when no such line exists.
std::optional<std::string_view> headerValue(std::string_view text, std::string_view name);

// Offset of the first line whose header name is `name`, or npos.
std::size_t headerLineStart(std::string_view text, std::string_view name);

// True when `line` is a header line named `name`.
bool isHeaderLine(std::string_view line, std::string_view name);

// A non-negative decimal number: leading blanks skipped, at least one digit, parsing stops
// at the first non-digit. Nothing for signs, non-numbers and values above `max`.
std::optional<std::int64_t> parseLength(std::string_view text, std::int64_t max);

// Content-Range "bytes first-last/total": first and total (total -1 when "*").
struct ContentRange {
  std::int64_t first = -1;
  std::int64_t total = -1;
};
std::optional<ContentRange> parseContentRange(std::string_view value);

// Resolves a Location value against the URL it was received from; empty when it cannot.
std::string resolveLocation(const std::string& base, std::string_view location);

}  // namespace headertext
