// What the skin viewer does, apart from reading its command line.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {
class SkinArchive;
}

struct PreviewRequest {
  std::string skinPath;    // a zip file or a folder of skin sources
  std::string layout;      // entry name of the layout
  std::string outputPath;  // PNG file written
  std::optional<int> languageIndex;
  std::map<std::string, int> selections;  // tab layout or combo name -> page or item
  int height = 0;                         // 0: the layout's own height
};

struct PreviewResult {
  bool ok = false;
  std::string error;               // set when not ok
  std::vector<std::string> notes;  // what the layout left out, missing glyphs...
  int width = 0;
  int height = 0;
};

// Renders the layout headless (the toolkit must not be started on another host before).
PreviewResult renderPreview(const PreviewRequest& request);

// Language tag for glyph shapes, by language index ("ja", "zh-tw"...); empty outside 0..19.
std::string languageTag(int index);
