/*
 * Turns the bytes of a PNG, BMP, GIF or JPEG file into a premultiplied bitmap. The size is first
 * read from the file header without decoding, and its type then selects the gdk-pixbuf loader,
 * which is fed in chunks. The limits are checked on the header, again when the loader announces
 * its size, and once more on the finished pixbuf. A failure at one of these steps gives an invalid
 * bitmap instead of a partial picture.
 */
#include "ui/kit/paint/image_decoder.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kit {

namespace {

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::uint32_t littleEndian32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         std::uint32_t{p[0]};
}
unsigned littleEndian16(const unsigned char* p) {
  return p[0] | (unsigned{p[1]} << 8);
}
unsigned bigEndian16(const unsigned char* p) {
  return (unsigned{p[0]} << 8) | p[1];
}

// The 64-bit parameter lets the most negative 32-bit value be negated without overflow. BMP files
// use a negative height for rows stored top to bottom, so only the magnitude counts.
int clampSide(std::int64_t value) {
  if (value < 0) value = -value;
  return value > (1 << 30) ? (1 << 30) : static_cast<int>(value);
}

// Walks the marker segments from behind the two start bytes to the first frame header, which holds
// the size. Running out of data or meeting a byte other than 0xFF where a marker belongs gives
// nothing.
std::optional<Size> jpegSize(const unsigned char* p, std::size_t n) {
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return std::nullopt;
    unsigned char marker = p[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {  // no length
      i += 2;
      continue;
    }
    unsigned length = bigEndian16(p + i + 2);
    // The length counts its own two bytes, so less than 2 is malformed.
    if (length < 2) return std::nullopt;
    // The three codes left out lie in the same range but are not frame headers: Huffman tables, a
    // reserved code and arithmetic coding conditions.
    bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) {
      // Behind marker, length and one precision byte come the height at i + 5 and the width at i +
      // 7, two bytes each.
      if (i + 9 > n) return std::nullopt;
      return Size{static_cast<int>(bigEndian16(p + i + 7)),
                  static_cast<int>(bigEndian16(p + i + 5))};
    }
    // Two marker bytes plus the length: a segment at 2 with length 16 puts the next marker at 20.
    i += 2 + length;
  }
  return std::nullopt;
}

// A loader that is always closed once (an unclosed loader complains when released).
class Loader {
 public:
  // For a type gdk-pixbuf has no loader for, get() stays null; check it before calling write().
  explicit Loader(const char* type) {
    GError* error = nullptr;
    loader_ = gdk_pixbuf_loader_new_with_type(type, &error);
    if (error) g_error_free(error);
  }
  ~Loader() {
    if (!loader_) return;
    close();
    g_object_unref(loader_);
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  GdkPixbufLoader* get() const { return loader_; }
  bool write(const char* data, std::size_t length) {
    GError* error = nullptr;
    bool ok =
        gdk_pixbuf_loader_write(loader_, reinterpret_cast<const guchar*>(data), length, &error);
    if (error) g_error_free(error);
    return ok;
  }
  // Only the first call closes and reports the result. The destructor calls it again, which then
  // does nothing, or closes a loader abandoned after an error.
  bool close() {
    if (closed_) return false;
    closed_ = true;
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_close(loader_, &error);
    if (error) g_error_free(error);
    return ok;
  }

 private:
  GdkPixbufLoader* loader_ = nullptr;
  bool closed_ = false;
};

struct SizeCheck {
  const DecodeLimits* limits;
  bool tooLarge = false;
};

// Both sides must be positive before they are converted to size_t, and the product is formed in
// size_t, not int.
bool withinLimits(const Size& size, const DecodeLimits& limits) {
  return size.width > 0 && size.height > 0 && size.width <= limits.maxSide &&
         size.height <= limits.maxSide &&
         static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) <=
             limits.maxPixels;
}

// Only records the verdict, as the signal has no return value; decodeImage reads the flag after
// each write and after closing.
void onSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  if (!withinLimits({width, height}, *check->limits)) check->tooLarge = true;
}

// Copies the pixels, so the bitmap does not depend on the pixbuf. The input is r, g, b and perhaps
// alpha as separate bytes, not premultiplied; the output is one 32-bit word a pixel in native byte
// order, as cairo expects.
Bitmap toBitmap(GdkPixbuf* pixbuf, std::optional<Color> mask) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) return {};
  Bitmap bitmap(width, height);
  if (!bitmap.valid()) return bitmap;
  cairo_surface_t* surface = bitmap.surface();
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  int outStride = cairo_image_surface_get_stride(surface);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  int inStride = gdk_pixbuf_get_rowstride(pixbuf);
  std::uint32_t maskRgb = mask ? (*mask & 0xFFFFFF) : 0;
  for (int y = 0; y < height; ++y) {
    // Both strides can exceed the row's pixels because of padding, so each row starts from its own
    // offset.
    const guchar* src = in + static_cast<std::size_t>(y) * inStride;
    auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * outStride);
    for (int x = 0; x < width; ++x, src += channels) {
      std::uint32_t r = src[0], g = src[1], b = src[2];
      std::uint32_t a = alpha ? src[3] : 255;
      // The mask is compared with the unscaled colour, before the alpha is multiplied in. Its top
      // byte is ignored, and a match turns transparent whatever alpha it had.
      if (mask && ((r << 16) | (g << 8) | b) == maskRgb) a = 0;
      if (a == 0) {
        dst[x] = 0;
        continue;
      }
      if (a != 255) {
        // Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // cairo has to be told that the pixels were changed behind its back, as the flush above made it
  // finish its own work first.
  cairo_surface_mark_dirty(surface);
  return bitmap;
}

}  // namespace

std::optional<ImageHeader> readImageHeader(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // IHDR must be the first chunk: after 8 signature bytes and 4 of length, its name stands at 12,
  // the width at 16 and the height at 20.
  if (n >= 24 && std::memcmp(p, kPng, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    return ImageHeader{"png", {clampSide(bigEndian32(p + 16)), clampSide(bigEndian32(p + 20))}};
  }
  if (n >= 30 && p[0] == 'B' && p[1] == 'M') {
    // The BMP loader trusts the header's own size and allocates it before looking further:
    // only the header sizes of real BMP versions, and pixel data inside the file, pass.
    std::uint32_t headerSize = littleEndian32(p + 14);
    std::uint32_t dataOffset = littleEndian32(p + 10);
    bool knownHeader = headerSize == 12 || headerSize == 40 || headerSize == 52 ||
                       headerSize == 56 || headerSize == 64 || headerSize == 108 ||
                       headerSize == 124;
    // The pixels cannot begin inside the headers: with a 40-byte header the offset must be at
    // least 14 + 40 = 54.
    if (!knownHeader || dataOffset > n || dataOffset < 14 + headerSize) return std::nullopt;
    if (headerSize >= 40) {
      unsigned planes = littleEndian16(p + 26);
      unsigned bits = littleEndian16(p + 28);
      // The colour count is read only if the file reaches that far; 0 passes the test below.
      std::uint32_t paletteColours = n >= 50 ? littleEndian32(p + 46) : 0;
      bool knownDepth =
          bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
      if (planes != 1 || !knownDepth || paletteColours > 256) return std::nullopt;
    }
    // This oldest header stores its sides as unsigned 16-bit numbers; the others use signed 32-bit
    // ones.
    if (headerSize == 12) {
      return ImageHeader{
          "bmp",
          {static_cast<int>(littleEndian16(p + 18)), static_cast<int>(littleEndian16(p + 20))}};
    }
    auto width = static_cast<std::int32_t>(littleEndian32(p + 18));
    auto height = static_cast<std::int32_t>(littleEndian32(p + 22));
    return ImageHeader{"bmp", {clampSide(width), clampSide(height)}};
  }
  if (n >= 10 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
    return ImageHeader{
        "gif", {static_cast<int>(littleEndian16(p + 6)), static_cast<int>(littleEndian16(p + 8))}};
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    if (auto size = jpegSize(p, n)) return ImageHeader{"jpeg", *size};
  }
  return std::nullopt;
}

Bitmap decodeImage(std::string_view bytes, std::optional<Color> mask, const DecodeLimits& limits) {
  auto header = readImageHeader(bytes);
  if (!header || !withinLimits(header->size, limits)) return {};
  // The PNG loader draws a cut-off file as far as it goes; a picture without its end chunk
  // is damaged and not shown at all.
  if (header->type == "png" && (bytes.size() < 12 || bytes.substr(bytes.size() - 8, 4) != "IEND"))
    return {};
  // The header may lie about what the decoder later sees; check again before pixels come.
  // (Declared before the loader, which may still call back while it closes.)
  SizeCheck check{&limits};
  Loader loader(header->type.c_str());
  if (!loader.get()) return {};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &check);
  constexpr std::size_t kChunk = 16384;
  // Small chunks let an oversized picture be dropped soon after its size is announced, before the
  // rest of the file is passed on.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
    std::size_t length = std::min(kChunk, bytes.size() - offset);
    if (!loader.write(bytes.data() + offset, length) || check.tooLarge) return {};
  }
  // Closing tells the loader that no more data follows, and a file it finds incomplete fails here.
  // The pixbuf is fetched only afterwards.
  if (!loader.close() || check.tooLarge) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) return {};
  // toBitmap works with the pixbuf's own size, so that size is what has to pass in the end.
  if (!withinLimits({gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)}, limits))
    return {};
  return toBitmap(pixbuf, mask);
}

}  // namespace kit
