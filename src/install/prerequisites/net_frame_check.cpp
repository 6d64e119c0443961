/*
 * Decides whether the .NET Framework recorded as installed is older than the one a product asks
 * for. WillShowNetFrameCheck takes the needed version from a file in the product's folder and, if
 * there is one, the installed version from the registry, then compares the two as four numbers.
 * Both readers report a missing value as an empty string, but the two cases end differently: no
 * requirement means no check, while no installed version counts as 0.0.0.0.
 */
#include "install/prerequisites/net_frame_check.h"

#include <climits>
#include <fstream>

#include "log/log.h"
#include "platform/registry.h"

namespace prerequisites {
namespace {

constexpr std::size_t kMaxLineCharacters = 1023;
constexpr std::size_t kMaxVersionCharacters = 260;

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts UTF-8 characters by skipping continuation bytes, so the limits hold for characters, not
// bytes: "é" is two bytes but counts as 1.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) count += isContinuationByte(c) ? 0 : 1;
  return count;
}

// Reads one line of at most kMaxLineCharacters characters, its line break included; a
// longer line comes back in pieces.
bool readLine(std::istream& in, std::string& line) {
  line.clear();
  std::size_t characters = 0;
  int next = 0;
  while ((next = in.peek()) != std::char_traits<char>::eof()) {
    const char c = static_cast<char>(next);
    if (!isContinuationByte(c)) {
      // The limit is tested only where a character starts, and the byte has merely been peeked at,
      // so a multi-byte character is not split and the next call begins with it.
      if (characters == kMaxLineCharacters) break;
      ++characters;
    }
    line.push_back(c);
    in.get();
    if (c == '\n') break;
  }
  return !line.empty();
}

// "[Name]" at the start of the line, spaces aside.
bool isSectionLine(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '[' &&
         line.find(']', first) != std::string::npos;
}

int readInteger(const std::string& part) {
  std::size_t i = part.find_first_not_of(" \t\r\n\v\f");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (part[i] == '+' || part[i] == '-') negative = part[i++] == '-';
  long long value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    value = value * 10 + (part[i] - '0');
    // Clamping after each digit keeps value far below the range of long long, however many digits
    // follow.
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

std::string requiredNetFrameworkVersion(const std::string& productDir) {
  std::ifstream in(productDir + "/" + kNetFrameCheckFile, std::ios::binary);
  if (!in) return {};
  if (in.peek() == 0xEF) {
    char bom[3] = {};
    in.read(bom, 3);
    if (!(static_cast<unsigned char>(bom[1]) == 0xBB &&
          static_cast<unsigned char>(bom[2]) == 0xBF)) {
      // A file shorter than three bytes leaves the stream in a failed state, which must be cleared
      // before the seek back to the start can work.
      in.clear();
      in.seekg(0);
    }
  }
  bool inSettings = false;
  std::string line;
  while (readLine(in, line)) {
    if (characterCount(line) < 3) continue;
    if (line.find("[Settings]") != std::string::npos) {
      inSettings = true;
    } else if (line.find("[Text]") != std::string::npos) {
      break;
    } else if (isSectionLine(line)) {
      // Keys of any other section are not the requirement.
      inSettings = false;
    } else if (inSettings) {
      const std::size_t equals = line.find('=');
      // The key must start the line and reach right up to the "=", so an indented key or a space
      // before the "=" does not match.
      if (equals != std::string::npos && equals > 0 &&
          line.compare(0, equals, "NetFrameworkVersion") == 0) {
        return line.substr(equals + 1);
      }
    }
  }
  return {};
}

std::string installedNetFrameworkVersion() {
  const std::optional<std::string> value = platform::readRegistryString(
      platform::RegistryHive::LocalMachine, kNetFrameworkKey, kNetFrameworkValue);
  if (!value || characterCount(*value) > kMaxVersionCharacters) return {};
  return *value;
}

std::array<int, 4> splitVersion(const std::string& text) {
  std::array<int, 4> parts{0, 0, 0, 0};
  std::size_t start = 0;
  // start may equal the size: "4." leaves an empty second part, which reads as 0.
  for (std::size_t index = 0; index < parts.size() && start <= text.size(); ++index) {
    const std::size_t dot = text.find('.', start);
    const std::size_t end = dot == std::string::npos ? text.size() : dot;
    parts[index] = readInteger(text.substr(start, end - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool isVersionLower(const std::string& installed, const std::string& needed) {
  const std::array<int, 4> have = splitVersion(installed);
  const std::array<int, 4> want = splitVersion(needed);
  for (std::size_t i = 0; i < have.size(); ++i) {
    // The first differing part decides, as numbers: 4.7 is lower than 4.10 because 7 < 10,
    // although a text comparison would say otherwise.
    if (have[i] != want[i]) return have[i] < want[i];
  }
  return false;
}

}  // namespace prerequisites

namespace FuntionImpl {

bool WillShowNetFrameCheck(std::string productDir) {
  const std::string needed = prerequisites::requiredNetFrameworkVersion(productDir);
  if (needed.empty()) return false;
  const std::string installed = prerequisites::installedNetFrameworkVersion();
  WLOG << " LocalNetFrame: " << installed << ", NeedNetFrame: " << needed;
  return prerequisites::isVersionLower(installed, needed);
}

}  // namespace FuntionImpl
