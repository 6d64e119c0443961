#include "telemetry/transport/service_answers.h"

#include <vector>

#include "platform/open_file.h"

namespace serviceanswers {
namespace {

constexpr std::size_t kMaxProxyWord = 254;

// Compares characters directly, so the locale has no say and bytes above 0x7F are never blank.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<GeoLocation> parseGeolocationAnswer(std::string_view answer) {
  std::vector<std::size_t> commas;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == ',') commas.push_back(i);
  }
  if (commas.empty()) return std::nullopt;
  auto between = [&](std::size_t first) -> std::string {
    if (first + 1 >= commas.size()) return {};
    const std::size_t begin = commas[first] + 1;
    return std::string(answer.substr(begin, commas[first + 1] - begin));
  };
  GeoLocation location;
  // In "0,US,a,b,c,Paris,ip" commas 0 and 1 enclose "US", commas 4 and 5 enclose "Paris", and "ip"
  // follows the last one. "0,US" has a single comma, so country and city stay empty and outerIp is
  // "US".
  location.country = between(0);
  location.city = between(4);
  location.outerIp = std::string(answer.substr(commas.back() + 1));
  return location;
}

std::optional<std::string> discoveredServiceUrl(std::string_view answer) {
  if (answer.find("http") == std::string_view::npos) return std::nullopt;
  std::size_t begin = 0;
  std::size_t end = answer.size();
  while (begin < end && isBlank(answer[begin])) ++begin;
  while (end > begin && isBlank(answer[end - 1])) --end;
  return std::string(answer.substr(begin, end - begin));
}

std::string proxyWord(std::string_view fileText) {
  std::size_t begin = 0;
  while (begin < fileText.size() && isBlank(fileText[begin])) ++begin;
  std::size_t end = begin;
  while (end < fileText.size() && !isBlank(fileText[end])) ++end;
  // A longer word is refused whole, not cut: 254 characters pass, 255 give an empty string.
  if (end - begin > kMaxProxyWord) return {};
  return std::string(fileText.substr(begin, end - begin));
}

std::string proxyLine(std::string_view fileText) {
  std::size_t end = fileText.find('\n');
  if (end == std::string_view::npos) end = fileText.size();
  // "host:80\r\n" gives "host:80"; other blanks are kept, unlike in proxyWord.
  if (end > 0 && fileText[end - 1] == '\r') --end;
  return std::string(fileText.substr(0, end));
}

std::string readFileStart(const std::string& path, std::size_t maxBytes) {
  return platform::readTrustedFileStart(path, maxBytes).value_or(std::string());
}

}  // namespace serviceanswers
