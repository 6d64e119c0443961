// Picture decoding (PNG, BMP, GIF, JPEG) with gdk-pixbuf. The size is read from the file's
// header before anything is decoded, so a small file that claims an enormous picture is
// refused without allocating it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"
#include "ui/kit/paint/bitmap.h"

namespace kit {

struct DecodeLimits {
  int maxSide = 8192;
  std::size_t maxPixels = 16u << 20;  // 64 MiB decoded
};

struct ImageHeader {
  std::string type;  // gdk-pixbuf loader name: "png", "bmp", "gif", "jpeg"
  Size size;
};

// The format and size announced by the header; nothing for other or damaged data.
std::optional<ImageHeader> readImageHeader(std::string_view bytes);

// The decoded picture, premultiplied; pixels of the mask colour (alpha ignored) become
// transparent. Invalid for unknown, damaged or over-limit data.
Bitmap decodeImage(std::string_view bytes, std::optional<Color> mask = std::nullopt,
                   const DecodeLimits& limits = {});

}  // namespace kit
