/*
 * Parses HTTP response header text through string views and turns it into status codes, lengths,
 * ranges and validators. findLine walks the text line by line and carries both the header lookup
 * and the splitting into responses, while parseLength also serves the range parsing. Input that
 * does not fit gives nothing, 0 or an empty string. Views returned by headerValue and
 * splitResponses point into the caller's text, which must outlive them.
 */
#include "download/header_text.h"

#include <curl/curl.h>

#include "net/curl_handles.h"

namespace headertext {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimLineEnd(std::string_view value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return value;
}

std::string_view skipBlanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return value;
}

// Calls visit(lineStart, line) for each line of text until it returns true.
template <typename Visitor>
std::size_t findLine(std::string_view text, Visitor visit) {
  // A line keeps its '\n', and a last line without one still counts: "A: 1\nB: 2" is visited at
  // offsets 0 and 5.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = (end == std::string_view::npos) ? text.size() : end + 1;
    if (visit(text.substr(start, next - start))) return start;
    start = next;
  }
  return std::string_view::npos;
}

int parseStatusCode(std::string_view line) {
  // "HTTP/1.1 206 Partial Content" or "HTTP/2 200"
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view rest = skipBlanks(line.substr(blank + 1));
  int code = 0;
  std::size_t digits = 0;
  // Stops after three digits, and fewer give 0: "HTTP/2 200" yields 200, "HTTP/2 20" yields 0.
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
    code = code * 10 + (rest[digits] - '0');
    ++digits;
  }
  return digits == 3 ? code : 0;
}

}  // namespace

bool isHeaderLine(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         equalsIgnoringCase(line.substr(0, name.size()), name);
}

std::size_t headerLineStart(std::string_view text, std::string_view name) {
  return findLine(text, [&](std::string_view line) { return isHeaderLine(line, name); });
}

std::optional<std::string_view> headerValue(std::string_view text, std::string_view name) {
  const std::size_t start = headerLineStart(text, name);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(start);
  const std::size_t end = line.find('\n');
  if (end != std::string_view::npos) line = line.substr(0, end + 1);
  // The extra 1 skips the colon. A header that is present but blank gives an empty view, not
  // nothing.
  return skipBlanks(trimLineEnd(line.substr(name.size() + 1)));
}

// A block closes when the next status line begins, the last one after the walk. A 302 followed by
// a 200 yields two entries in that order; lines before the first status line are dropped.
std::vector<ResponseBlock> splitResponses(std::string_view text) {
  std::vector<ResponseBlock> blocks;
  std::size_t blockStart = std::string_view::npos;
  int code = 0;
  findLine(text, [&](std::string_view line) {
    const std::size_t offset = static_cast<std::size_t>(line.data() - text.data());
    if (line.size() >= 5 && equalsIgnoringCase(line.substr(0, 5), "HTTP/")) {
      if (blockStart != std::string_view::npos) {
        blocks.push_back({code, text.substr(blockStart, offset - blockStart)});
      }
      blockStart = offset;
      code = parseStatusCode(line);
    }
    return false;
  });
  if (blockStart != std::string_view::npos) blocks.push_back({code, text.substr(blockStart)});
  return blocks;
}

std::optional<std::int64_t> parseLength(std::string_view text, std::int64_t max) {
  text = skipBlanks(text);
  std::int64_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    const int digit = text[digits] - '0';
    // Tested before multiplying, so value cannot overflow. With max 25, "25" passes because 2 >
    // (25 - 5) / 10 is false, while "26" fails because (25 - 6) / 10 is 1.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
  value = skipBlanks(value);
  if (value.size() >= 5 && equalsIgnoringCase(value.substr(0, 5), "bytes")) value.remove_prefix(5);
  value = skipBlanks(value);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.rfind('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  ContentRange range;
  const auto first = parseLength(value.substr(0, dash), INT64_MAX);
  // parseLength stops at the first non-digit, so "12x-20/30" would pass as 12 without the second
  // test.
  if (!first || value.substr(0, dash).find_first_not_of("0123456789 ") != std::string_view::npos) {
    return std::nullopt;
  }
  range.first = *first;
  std::string_view total = skipBlanks(trimLineEnd(value.substr(slash + 1)));
  if (total == "*") {
    range.total = -1;
  } else {
    const auto parsed = parseLength(total, INT64_MAX);
    if (!parsed) return std::nullopt;
    range.total = *parsed;
  }
  return range;
}

std::string resolveLocation(const std::string& base, std::string_view location) {
  const net::UrlHandle url = net::newUrlHandle();
  if (!url) return {};
  const std::string target(location);
  // c_str() would end at an embedded zero byte and resolve a shortened target.
  if (target.empty() || target.find('\0') != std::string::npos) return {};
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  // A relative reference is resolved against the URL already held.
  if (curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return {};
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &text, 0);
  const net::CurlText owned(text);
  if (code != CURLUE_OK || !owned) return {};
  return std::string(owned.get());
}

bool isUsableValidator(std::string_view validator) {
  constexpr std::size_t kMaxValidatorBytes = 512;
  if (validator.empty() || validator.size() > kMaxValidatorBytes) return false;
  for (const char c : validator) {
    // Bytes above 0x7e fail whether char is signed or not, as negative values are below 0x20. Line
    // breaks fail too, so the value stays within its If-Range line.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string rangeValidator(std::optional<std::string_view> etag,
                           std::optional<std::string_view> lastModified) {
  // A weak tag starts with W, not a quote, and falls through to the date. The size test rejects a
  // lone quote, which would serve as both front and back.
  if (etag && isEntityTag(*etag) && etag->size() >= 2 && etag->back() == '"' &&
      isUsableValidator(*etag)) {
    return std::string(*etag);
  }
  // A date that starts with a quote is refused, since a leading quote is how isEntityTag later
  // tells a tag from a date.
  if (lastModified && !isEntityTag(*lastModified) && isUsableValidator(*lastModified)) {
    return std::string(*lastModified);
  }
  return {};
}

// Pass the text of one response: headerValue takes the first match, so a whole redirect chain
// could give the validator of a redirect.
std::string rangeValidatorOf(std::string_view blockText) {
  return rangeValidator(headerValue(blockText, "ETag"), headerValue(blockText, "Last-Modified"));
}

}  // namespace headertext
