// Image descriptions of the layouts: a file name alone, or key='value' pairs:
//   file='skin\btn.png' source='0,0,90,30' dest='4,4,20,20' corner='4,4,4,4' mask='#FFFF00FF'
// source is the rectangle cut from the picture, dest where it goes inside the control
// (relative to its top-left corner), corner the nine-slice borders in picture pixels, mask
// the colour that becomes transparent, fade an overall alpha 0 to 255.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"

namespace kit {

struct ImageDescription {
  std::string file;
  std::optional<Rect> source;
  std::optional<Rect> dest;
  Edges corner;
  std::optional<Color> mask;
  int fade = 255;
};

// Nothing for an empty text or a description without a file.
std::optional<ImageDescription> parseImageDescription(std::string_view text);

}  // namespace kit
