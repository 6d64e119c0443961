// The image cache of a window: pictures of the skin looked up by name (decoded on first use,
// a miss remembered), bitmaps the program adds under names of its own, and drawing of image
// descriptions (source, dest, nine-slice corner, mask, fade).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/paint/bitmap.h"
#include "ui/kit/paint/image_decoder.h"
#include "ui/kit/paint/image_description.h"

namespace kit {

class SkinArchive;

class ImageCache {
 public:
  // Decoded pictures of the skin beyond this total are not loaded (treated as missing).
  static constexpr std::size_t kDefaultDecodedBudget = 256u << 20;

  explicit ImageCache(std::shared_ptr<const SkinArchive> archive);
  ~ImageCache();

  // A picture by name: one added under that exact name, else the skin's file of that name
  // (case and "\"/"/" ignored). Null when missing or undecodable.
  std::shared_ptr<const Bitmap> image(std::string_view name, std::optional<Color> mask = {});
  // Adds (or replaces) a bitmap under a name; its width and height come with it.
  bool addImage(const std::string& name, Bitmap bitmap);
  void removeImage(const std::string& name);
  // Draws an image description into a control rectangle; false when nothing was drawn.
  bool drawImage(cairo_t* cr, const Rect& controlRect, std::string_view description);
  bool drawImage(cairo_t* cr, const Rect& controlRect, const ImageDescription& description);

  std::size_t decodedBytes() const { return decodedBytes_; }
  void setDecodeLimits(const DecodeLimits& limits) { limits_ = limits; }
  void setDecodedBudget(std::size_t bytes) { budget_ = bytes; }

 private:
  const ImageDescription* parsedDescription(std::string_view description);

  std::shared_ptr<const SkinArchive> archive_;
  std::map<std::string, std::shared_ptr<const Bitmap>, std::less<>> added_;
  std::map<std::string, std::shared_ptr<const Bitmap>, std::less<>> decoded_;  // null: a miss
  std::map<std::string, std::optional<ImageDescription>, std::less<>> descriptions_;
  std::size_t decodedBytes_ = 0;
  std::size_t budget_ = kDefaultDecodedBudget;
  DecodeLimits limits_;
};

// Draws part of a bitmap: `source` (clamped to the bitmap) into `dest`, the `corner`
// borders unscaled and the rest stretched; `alpha` 0 to 255.
void drawBitmapNineSlice(cairo_t* cr, const Bitmap& bitmap, const Rect& source, const Rect& dest,
                         const Edges& corner, int alpha);

}  // namespace kit
