/*
 * Fills, borders and rounded paths on a cairo context, in whole-pixel rectangles. Colours are
 * packed as alpha, red, green, blue from the high byte down; fillRect and strokeRect skip empty
 * rectangles and zero alpha.
 */
#include "ui/kit/paint/painting.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace kit {

void setSourceColor(cairo_t* cr, Color color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
}

void fillRect(cairo_t* cr, const Rect& rect, Color color) {
  if (rect.empty() || (color >> 24) == 0) return;
  setSourceColor(cr, color);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
}

void strokeRect(cairo_t* cr, const Rect& rect, Color color, int size) {
  if (rect.empty() || size <= 0 || (color >> 24) == 0) return;
  // Keeps the border from outgrowing the rectangle: at width 10, size 20 becomes at most 6, the
  // inner width becomes 0 and the whole area is filled.
  size = std::min({size, rect.width() / 2 + 1, rect.height() / 2 + 1});
  setSourceColor(cr, color);
  cairo_save(cr);
  // With the even-odd rule the inner rectangle becomes a hole.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_rectangle(cr, rect.left + size, rect.top + size, std::max(0, rect.width() - 2 * size),
                  std::max(0, rect.height() - 2 * size));
  cairo_fill(cr);
  cairo_restore(cr);
}

void roundRectPath(cairo_t* cr, const Rect& rect, int cornerWidth, int cornerHeight) {
  // Half the corner's full width, at most half the rectangle.
  double rx = std::min(cornerWidth / 2.0, rect.width() / 2.0);
  double ry = std::min(cornerHeight / 2.0, rect.height() / 2.0);
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    return;
  }
  auto corner = [&](double cx, double cy, double start) {
    // Restoring undoes the scaling but keeps the path.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, start, start + M_PI / 2);
    cairo_restore(cr);
  };
  // Clockwise order lets cairo_arc join the corners with straight edges.
  corner(rect.right - rx, rect.top + ry, -M_PI / 2);
  corner(rect.right - rx, rect.bottom - ry, 0);
  corner(rect.left + rx, rect.bottom - ry, M_PI / 2);
  corner(rect.left + rx, rect.top + ry, M_PI);
  cairo_close_path(cr);
}

}  // namespace kit
