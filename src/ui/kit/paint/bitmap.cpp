/*
 * Holds one reference to a cairo image surface and reads, copies and saves its pixels. A null
 * surface is the sign of failure: refused sizes and cairo errors leave it null, and the size,
 * pixel and file functions then answer 0 or false. Copies are drawn through a BitmapPainter, whose
 * context lives as long as that object.
 */
#include "ui/kit/paint/bitmap.h"

#include <cairo.h>

#include <cstring>

namespace kit {

namespace {
// At 4 bytes a pixel, the largest surface of 16384 by 16384 takes 1 GiB.
constexpr int kMaxSide = 16384;
}

Bitmap::Bitmap(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // cairo reports a failed creation through an error surface instead of null, so the status
  // decides.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  surface_ = surface;  // cairo clears new image surfaces to transparent
}

// The passed reference is consumed on every path: a refused surface is released here, not by the
// caller.
Bitmap Bitmap::adopt(cairo_surface_t* surface) {
  Bitmap bitmap;
  if (surface == nullptr) return bitmap;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_surface_destroy(surface);
    return bitmap;
  }
  bitmap.surface_ = surface;
  return bitmap;
}

Bitmap::Bitmap(Bitmap&& other) noexcept : surface_(other.surface_) {
  other.surface_ = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = other.surface_;
    other.surface_ = nullptr;
  }
  return *this;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

int Bitmap::width() const {
  return surface_ ? cairo_image_surface_get_width(surface_) : 0;
}
int Bitmap::height() const {
  return surface_ ? cairo_image_surface_get_height(surface_) : 0;
}

std::size_t Bitmap::byteSize() const {
  if (!surface_) return 0;
  return static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) *
         static_cast<std::size_t>(height());
}

Bitmap Bitmap::copy() const {
  return region({0, 0, width(), height()});
}

// The result has the size of `area`, not of the clipped part, and what hangs over stays
// transparent. For {-5, 0, 5, 10} on a 20 by 20 bitmap it is 10 by 10, with the picture in the
// right five columns.
Bitmap Bitmap::region(const Rect& area) const {
  Rect clipped = area.intersected({0, 0, width(), height()});
  Bitmap out(area.width(), area.height());
  if (!out.valid() || clipped.empty()) return out;
  BitmapPainter painter(out);
  cairo_t* cr = painter.context();
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface_, -area.left, -area.top);
  cairo_rectangle(cr, clipped.left - area.left, clipped.top - area.top, clipped.width(),
                  clipped.height());
  cairo_fill(cr);
  return out;
}

Color Bitmap::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t value;
  std::memcpy(&value, data + y * stride + x * 4, 4);
  std::uint32_t a = value >> 24;
  if (a == 0) return 0;
  // Undoes the premultiplication, rounding to nearest: alpha 128 with a stored 64 gives (64 * 255
  // + 64) / 128 = 128.
  auto channel = [&](int shift) {
    std::uint32_t c = (value >> shift) & 0xFF;
    return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
  };
  return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

bool Bitmap::writePng(const std::string& path) const {
  if (!surface_) return false;
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

BitmapPainter::BitmapPainter(Bitmap& bitmap) {
  if (bitmap.valid()) cr_ = cairo_create(bitmap.surface());
}

BitmapPainter::~BitmapPainter() {
  if (cr_) {
    cairo_destroy(cr_);
  }
}

}  // namespace kit
