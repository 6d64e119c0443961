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

// What tells one version of a remote file from another, for If-Range: the strong ETag, else
// Last-Modified. A weak ETag (W/...) is no validator for ranges. Empty when there is none,
// or when the value is too long or holds characters a header line cannot carry.
std::string rangeValidator(std::optional<std::string_view> etag,
                           std::optional<std::string_view> lastModified);
std::string rangeValidatorOf(std::string_view blockText);
// True for a validator the engine may store and send (printable, bounded).
bool isUsableValidator(std::string_view validator);
// A validator is either an entity tag ("...") or a date.
inline bool isEntityTag(std::string_view validator) {
  return !validator.empty() && validator.front() == '"';
}

}  // namespace headertext
