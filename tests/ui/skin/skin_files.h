// The entries of the skin archive linked into the program, read once with libzip, so the
// suites check exactly what ships. Names are looked up the way the program looks them up:
// without regard to ASCII case and with "\" and "/" alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skintest {

class SkinFiles {
 public:
  // The embedded archive; an empty set (and a failing `ok()`) when it cannot be read.
  static const SkinFiles& embedded();

  bool ok() const { return ok_; }
  bool contains(std::string_view name) const { return entries_.count(key(name)) != 0; }
  std::optional<std::string> read(std::string_view name) const;
  // Names as stored in the archive.
  const std::vector<std::string>& names() const { return names_; }

  static std::string key(std::string_view name);

 private:
  bool ok_ = false;
  std::map<std::string, std::string> entries_;  // key -> bytes
  std::vector<std::string> names_;
};

// Width and height of a PNG from its header; nothing for anything that is not a PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& bytes);

}  // namespace skintest
