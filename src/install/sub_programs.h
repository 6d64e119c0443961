// Which products come with sub-programs: two companion tools that are downloaded after the
// product's installer and installed into the product's folder when it has finished.
#pragma once

#include <string>
#include <vector>

namespace install {

// Downloaders 277 and 278 are the two products whose installation brings the companion tools;
// for them the start-up asks the update server for the tools' URLs, the analytics mark the run
// as a special product, and the progress bar shares the download band with the tools.
constexpr bool hasSubPrograms(int downloaderId) {
  return downloaderId == 277 || downloaderId == 278;
}

// The names the two tools are shown and installed under, in download order.
inline std::vector<std::string> subProgramNames() {
  return {"Sub Tool Alpha", "Sub Tool Beta"};
}

}  // namespace install
