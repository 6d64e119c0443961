/*
 * Finds pictures by name, keeps them decoded and draws them into control rectangles.
 * parsedDescription turns a description text into its parts, image supplies the picture they name,
 * and drawBitmapNineSlice cuts it into patches that drawPatch paints. image looks among the
 * bitmaps added by the program first and then in the skin, where a byte budget bounds what is
 * kept. Failed lookups and failed parses are remembered like successes, so repeated paints do not
 * repeat the work.
 */
#include "ui/kit/paint/image_cache.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>

#include "ui/kit/skin/skin_archive.h"

namespace kit {

namespace {

// Reaching this count empties the whole map, which bounds its memory at the price of parsing
// again.
constexpr std::size_t kMaxDescriptions = 4096;

// A window on a scale-2 output paints with twice as many device pixels as logical ones: a
// picture without a 2x version is then scaled smoothly instead of having its pixels doubled.
bool deviceScaled(cairo_t* cr) {
  double x = 1.0;
  double y = 1.0;
  // This applies only the context's own matrix, so the target's device scale has to be multiplied
  // in separately. An identity matrix on a scale-2 surface gives 2.0, far outside the tolerance
  // left for rounding.
  cairo_user_to_device_distance(cr, &x, &y);
  double surfaceX = 1.0;
  double surfaceY = 1.0;
  cairo_surface_get_device_scale(cairo_get_target(cr), &surfaceX, &surfaceY);
  x *= surfaceX;
  y *= surfaceY;
  return x < 0.999 || x > 1.001 || y < 0.999 || y > 1.001;
}

void drawPatch(cairo_t* cr, const Bitmap& bitmap, const Rect& s, const Rect& d, int alpha) {
  // Nine-slice borders of 0 produce empty patches; leaving here also keeps the divisions by the
  // source size below away from zero.
  if (s.empty() || d.empty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, d.left, d.top, d.width(), d.height());
  cairo_clip(cr);
  if (s.width() == d.width() && s.height() == d.height() && !deviceScaled(cr)) {
    // Shifts the whole bitmap so that s.left lands on d.left: a patch at 86 drawn at 206 needs an
    // offset of 120. The clip hides the rest.
    cairo_set_source_surface(cr, bitmap.surface(), d.left - s.left, d.top - s.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  } else {
    // A sub-surface so that stretching never samples pixels outside the patch.
    cairo_surface_t* part =
        cairo_surface_create_for_rectangle(bitmap.surface(), s.left, s.top, s.width(), s.height());
    // A source is fixed in the coordinates in force when it is set, so the translation and scale
    // must come first.
    cairo_translate(cr, d.left, d.top);
    cairo_scale(cr, static_cast<double>(d.width()) / s.width(),
                static_cast<double>(d.height()) / s.height());
    cairo_set_source_surface(cr, part, 0, 0);
    // Repeats the patch's edge pixels; blending with transparent ones instead would show seams
    // between neighbouring patches.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_surface_destroy(part);
  }
  if (alpha >= 255) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, alpha / 255.0);
  }
  cairo_restore(cr);
}

}  // namespace

void drawBitmapNineSlice(cairo_t* cr, const Bitmap& bitmap, const Rect& sourceArea,
                         const Rect& dest, const Edges& cornerIn, int alpha) {
  if (!bitmap.valid() || dest.empty() || alpha <= 0) return;
  // The destination is not reduced along with the source: if 90 columns are asked of a bitmap 80
  // wide, the 80 fill the whole width.
  Rect source = sourceArea.intersected({0, 0, bitmap.width(), bitmap.height()});
  if (source.empty()) return;
  Edges c = cornerIn;
  // Left and top are served first and the opposite side gets what remains, so borders cannot
  // overlap: 60 and 60 in a source 90 wide become 60 and 30.
  c.left = std::clamp(c.left, 0, source.width());
  c.right = std::clamp(c.right, 0, source.width() - c.left);
  c.top = std::clamp(c.top, 0, source.height());
  c.bottom = std::clamp(c.bottom, 0, source.height() - c.top);
  if (c == Edges{}) {
    drawPatch(cr, bitmap, source, dest, alpha);
    return;
  }
  // Corners keep their size unless the destination is too small for them.
  Edges dc = c;
  // Shares the width in proportion to the borders: 10 and 30 in a destination 20 wide become 5 and
  // 15. The subtraction gives the rounding remainder to the right side, leaving no gap.
  if (dc.left + dc.right > dest.width()) {
    dc.left = dest.width() * c.left / std::max(1, c.left + c.right);
    dc.right = dest.width() - dc.left;
  }
  if (dc.top + dc.bottom > dest.height()) {
    dc.top = dest.height() * c.top / std::max(1, c.top + c.bottom);
    dc.bottom = dest.height() - dc.top;
  }
  // Four boundaries make three columns. A source from 0 to 90 with borders of 4 gives 0, 4, 86,
  // 90; a destination from 10 to 210 gives 10, 14, 206, 210, so 82 columns stretch over 192.
  const int sx[4] = {source.left, source.left + c.left, source.right - c.right, source.right};
  const int sy[4] = {source.top, source.top + c.top, source.bottom - c.bottom, source.bottom};
  const int dx[4] = {dest.left, dest.left + dc.left, dest.right - dc.right, dest.right};
  const int dy[4] = {dest.top, dest.top + dc.top, dest.bottom - dc.bottom, dest.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      drawPatch(cr, bitmap, {sx[column], sy[row], sx[column + 1], sy[row + 1]},
                {dx[column], dy[row], dx[column + 1], dy[row + 1]}, alpha);
    }
  }
}

ImageCache::ImageCache(std::shared_ptr<const SkinArchive> archive) : archive_(std::move(archive)) {}
ImageCache::~ImageCache() = default;

std::shared_ptr<const Bitmap> ImageCache::image(std::string_view name, std::optional<Color> mask) {
  // Added bitmaps answer only requests without a mask; a request with one goes straight to the
  // skin.
  if (!mask) {
    auto added = added_.find(name);
    if (added != added_.end()) return added->second;
  }
  std::string key = SkinArchive::normalizeName(name);
  if (key.empty()) return nullptr;
  // The mask is part of the key because the same file decodes to different pixels for each mask
  // colour.
  if (mask) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "#%08X", *mask);
    key += suffix;
  }
  auto cached = decoded_.find(key);
  if (cached != decoded_.end()) return cached->second;
  std::shared_ptr<const Bitmap> result;
  if (archive_ && decodedBytes_ < budget_) {
    if (auto bytes = archive_->read(name)) {
      Bitmap bitmap = decodeImage(*bytes, mask, limits_);
      // The decoded size is known only now, so the budget is tested again. The total only grows,
      // as decoded pictures are not evicted.
      if (bitmap.valid() && decodedBytes_ + bitmap.byteSize() <= budget_) {
        decodedBytes_ += bitmap.byteSize();
        result = std::make_shared<const Bitmap>(std::move(bitmap));
      }
    }
  }
  // A null result is stored too and stays for the life of the cache, even if the limits or the
  // budget are raised later.
  decoded_.emplace(std::move(key), result);
  return result;
}

bool ImageCache::addImage(const std::string& name, Bitmap bitmap) {
  if (name.empty() || !bitmap.valid()) return false;
  added_[name] = std::make_shared<const Bitmap>(std::move(bitmap));
  return true;
}

void ImageCache::removeImage(const std::string& name) {
  auto it = added_.find(name);
  if (it != added_.end()) added_.erase(it);
}

// The pointer leads into the map and holds until the map is cleared, which a later call may do, so
// use it at once and do not keep it.
const ImageDescription* ImageCache::parsedDescription(std::string_view description) {
  auto it = descriptions_.find(description);
  if (it == descriptions_.end()) {
    if (descriptions_.size() >= kMaxDescriptions) descriptions_.clear();
    it = descriptions_.emplace(std::string(description), parseImageDescription(description)).first;
  }
  return it->second ? &*it->second : nullptr;
}

bool ImageCache::drawImage(cairo_t* cr, const Rect& controlRect, std::string_view description) {
  const ImageDescription* parsed = parsedDescription(description);
  return parsed && drawImage(cr, controlRect, *parsed);
}

bool ImageCache::drawImage(cairo_t* cr, const Rect& controlRect,
                           const ImageDescription& description) {
  auto bitmap = image(description.file, description.mask);
  if (!bitmap) return false;
  Rect source = description.source.value_or(Rect{0, 0, bitmap->width(), bitmap->height()});
  Rect dest = controlRect;
  if (description.dest) {
    dest = description.dest->offset(controlRect.left, controlRect.top);
  }
  cairo_save(cr);
  // A dest that reaches beyond the control is cut off at its edges.
  cairo_rectangle(cr, controlRect.left, controlRect.top, controlRect.width(), controlRect.height());
  cairo_clip(cr);
  drawBitmapNineSlice(cr, *bitmap, source, dest, description.corner, description.fade);
  cairo_restore(cr);
  return true;
}

}  // namespace kit
