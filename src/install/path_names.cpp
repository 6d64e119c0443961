/*
 * Turns outside text into names that stay inside a folder, and filters URLs by scheme.
 * safeFileName refuses a bad name by returning an empty string, while safePathComponent rewrites
 * it. folderNamedAfter compares against the rewritten form.
 */
#include "install/path_names.h"

#include <algorithm>
#include <cctype>

namespace install {

std::string urlFileName(const std::string& url) {
  const std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string safeFileName(const std::string& name) {
  // The length 2 keeps the NUL in the search set; without it the string would end after the slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
    return {};
  }
  return name;
}

std::string safePathComponent(const std::string& text) {
  std::string out = text;
  // The cast spares UTF-8 bytes, which are negative as signed char and would count as below 0x20.
  std::replace_if(
      out.begin(), out.end(),
      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '_');
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

bool folderNamedAfter(const std::string& folder, const std::string& name) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return !name.empty() && last == safePathComponent(name);
}

bool isWebUrl(const std::string& url) {
  std::string scheme;
  const std::size_t colon = url.find("://");
  if (colon == std::string::npos) return false;
  scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return (scheme == "http" || scheme == "https") && url.size() > colon + 3 &&
         url.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
}

}  // namespace install
