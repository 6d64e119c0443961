// A picture in memory: a 32-bit premultiplied ARGB cairo image surface, owned.
#pragma once

#include <cstddef>
#include <string>

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace kit {

class Bitmap {
 public:
  Bitmap() = default;
  // A transparent bitmap of that size; invalid for a size of 0 or beyond the kit's limits.
  Bitmap(int width, int height);
  // Takes over a reference to an image surface.
  static Bitmap adopt(cairo_surface_t* surface);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap();

  bool valid() const { return surface_ != nullptr; }
  int width() const;
  int height() const;
  std::size_t byteSize() const;
  cairo_surface_t* surface() const { return surface_; }

  // A drawable copy, or the part inside `area` (clipped to the bitmap) as a new bitmap.
  Bitmap copy() const;
  Bitmap region(const Rect& area) const;
  // The colour at a pixel, not premultiplied; 0 outside.
  Color pixel(int x, int y) const;
  bool writePng(const std::string& path) const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

// A cairo context on a bitmap, released with the object.
class BitmapPainter {
 public:
  explicit BitmapPainter(Bitmap& bitmap);
  ~BitmapPainter();
  BitmapPainter(const BitmapPainter&) = delete;
  BitmapPainter& operator=(const BitmapPainter&) = delete;
  cairo_t* context() const { return cr_; }

 private:
  cairo_t* cr_ = nullptr;
};

}  // namespace kit
