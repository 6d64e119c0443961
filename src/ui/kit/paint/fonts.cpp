/*
 * Keeps fonts by number and answers numbers it does not hold with the default font.
 */
#include "ui/kit/paint/fonts.h"

namespace kit {

// The position advances for every call, even with an id or a refused font: after a first font with
// id 17, one without an id becomes number 1.
void FontTable::add(const FontFace& font, std::optional<int> id, bool makeDefault) {
  int number = id.value_or(position_);
  ++position_;
  if (fonts_.size() >= static_cast<std::size_t>(kMaxFonts) || number < 0 || number > kMaxFontId)
    return;
  fonts_[number] = font;
  if (makeDefault) default_ = font;
}

const FontFace* FontTable::find(int index) const {
  auto it = fonts_.find(index);
  return it == fonts_.end() ? nullptr : &it->second;
}

const FontFace& FontTable::resolve(int index) const {
  const FontFace* font = find(index);
  return font ? *font : default_;
}

}  // namespace kit
