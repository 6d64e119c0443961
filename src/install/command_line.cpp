/*
 * Converts between Windows command lines and argument vectors. Both directions turn on runs of
 * backslashes, which are special only in front of a quote: the splitter halves such a run and the
 * quoter doubles it.
 */
#include "install/command_line.h"

#include <utility>

namespace install {

std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  while (true) {
    while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    while (i < n) {
      const char c = commandLine[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < n && commandLine[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && commandLine[i] == '"') {
          argument.append(slashes / 2, '\\');
          // Three backslashes and a quote give one backslash and a literal quote. With two, the
          // quote is left for the next pass, where it opens or closes a group.
          if (slashes % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    // Reached for "" as well, so an empty quoted argument is kept.
    out.push_back(std::move(argument));
  }
  return out;
}

std::string quoteWindowsArgument(const std::string& text) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace install
