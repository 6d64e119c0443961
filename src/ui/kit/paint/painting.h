// What painting a control needs, and the small drawing primitives.
#pragma once

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"

typedef struct _cairo cairo_t;

namespace kit {

class ControlTree;
class ImageCache;
class TextEngine;

struct PaintContext {
  cairo_t* cr = nullptr;
  Rect clip;  // area being painted, window coordinates
  ImageCache* images = nullptr;
  TextEngine* text = nullptr;
  const ControlTree* tree = nullptr;
  Color defaultDisabledTextColor = 0xFFA7A6AA;
  int unknownGlyphs = 0;  // characters painted without a glyph, summed over the paint
};

void fillRect(cairo_t* cr, const Rect& rect, Color color);
// A border of `size` pixels drawn inside the rectangle.
void strokeRect(cairo_t* cr, const Rect& rect, Color color, int size);
void setSourceColor(cairo_t* cr, Color color);
// Path of a rectangle with rounded corners (ellipse width and height of each corner).
void roundRectPath(cairo_t* cr, const Rect& rect, int cornerWidth, int cornerHeight);

}  // namespace kit
