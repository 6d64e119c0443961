// The window's font list. Fonts without an id are numbered by their position in the list,
// fonts with an id by that id, so "{f 17}" and font="17" find the same entry.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kit {

// One entry of the list: the family with its pixel size and style, as text is drawn in it.
struct FontFace {
  std::string name = "Tahoma";
  int size = 12;  // pixel height of the em square
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const FontFace&) const = default;
};

class FontTable {
 public:
  static constexpr int kMaxFonts = 256;
  static constexpr int kMaxFontId = 1023;

  // Adds a font in document order; `id` overrides the position number.
  void add(const FontFace& font, std::optional<int> id, bool makeDefault);
  // The font of that number, or nothing.
  const FontFace* find(int index) const;
  // Font number -1 and unknown numbers mean this one.
  const FontFace& defaultFont() const { return default_; }
  const FontFace& resolve(int index) const;
  std::size_t size() const { return fonts_.size(); }

 private:
  std::map<int, FontFace> fonts_;
  int position_ = 0;
  FontFace default_;
};

}  // namespace kit
