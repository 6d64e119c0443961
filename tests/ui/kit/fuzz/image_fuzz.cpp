// Fuzz target: arbitrary bytes as a picture, decoded with and without a mask colour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/kit/paint/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kit::DecodeLimits limits;
  limits.maxSide = 2048;
  limits.maxPixels = 1u << 20;
  kit::Bitmap plain = kit::decodeImage(bytes, std::nullopt, limits);
  if (plain.valid() && (plain.width() > 2048 || plain.height() > 2048)) __builtin_trap();
  kit::decodeImage(bytes, 0xFFFF00FFu, limits);
  return 0;
}
