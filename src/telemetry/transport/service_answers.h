// Reading the small text answers of the user service, the geolocation service and the
// transport's proxy file. Every input here comes from outside: nothing may crash or grow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace serviceanswers {

struct GeoLocation {
  std::string country;  // between the first and second commas
  std::string city;     // between the fifth and sixth commas
  std::string outerIp;  // after the last comma
};

// Fields whose closing comma is missing are empty; nothing at all without a comma.
std::optional<GeoLocation> parseGeolocationAnswer(std::string_view answer);

// The service base URL named by a discovery answer: the text without surrounding blanks and
// line breaks when it mentions "http"; nothing otherwise.
std::optional<std::string> discoveredServiceUrl(std::string_view answer);

// The proxy of the analytics hits: first whitespace-delimited word of the file's text, empty
// when there is none or it is longer than 254 characters.
std::string proxyWord(std::string_view fileText);
// The proxy of the data report: the first line (without its line break).
std::string proxyLine(std::string_view fileText);

// Reads up to maxBytes from the start of a file in the working folder; empty when it cannot be
// opened or is not one we trust (another user's, a link, a pipe, writable by others).
std::string readFileStart(const std::string& path, std::size_t maxBytes);

}  // namespace serviceanswers
