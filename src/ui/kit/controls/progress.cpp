/*
 * Keeps a value inside its range and paints the share of the fore image that the value has
 * reached. setValue and value pass through the UI thread, while attribute and paint code use the
 * fields directly. A value can be set before or after its range, but the order matters because it
 * is clamped at each step.
 */
#include "ui/kit/controls/progress.h"

#include <cairo.h>

#include <algorithm>

#include "ui/kit/paint/painting.h"

namespace kit {

void Progress::setValue(int value) {
  changeOnUiThread([this, value] {
    int clamped = std::clamp(value, min_, std::max(min_, max_));
    if (clamped == value_) return;
    value_ = clamped;
    invalidate();
  });
}

int Progress::value() const {
  return readOnUiThread([this] { return value_; });
}

void Progress::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "min") {
    min_ = parseIntClamped(value, min_, -kMaxCoordinate, kMaxCoordinate);
  } else if (name == "max") {
    max_ = parseIntClamped(value, max_, -kMaxCoordinate, kMaxCoordinate);
  } else if (name == "value") {
    value_ = parseIntClamped(value, value_, -kMaxCoordinate, kMaxCoordinate);
  } else if (name == "hor") {
    horizontal_ = parseBool(value, horizontal_);
  } else {
    Label::applyAttribute(rawName, value);
    return;
  }
  // With the defaults, value 150 followed by max 200 leaves 100, since the first step clamps to
  // the old maximum. The inner max keeps std::clamp defined when min exceeds max.
  value_ = std::clamp(value_, min_, std::max(min_, max_));
}

void Progress::paintStatus(PaintContext& context) {
  if (foreImage_.empty() || max_ <= min_ || value_ <= min_) return;
  double fraction = static_cast<double>(value_ - min_) / (max_ - min_);
  Rect part = rect_;
  if (horizontal_) {
    // Rounds to the nearest pixel: a width of 50 at 25 out of 0 to 100 gives 12.5, so 13.
    part.right = rect_.left + static_cast<int>(rect_.width() * fraction + 0.5);
  } else {
    part.top = rect_.bottom - static_cast<int>(rect_.height() * fraction + 0.5);
  }
  if (part.empty()) return;
  // drawImage is not told about the part, so the clip does the cutting; the restore lifts it
  // again.
  cairo_save(context.cr);
  cairo_rectangle(context.cr, part.left, part.top, part.width(), part.height());
  cairo_clip(context.cr);
  drawImage(context, foreImage_);
  cairo_restore(context.cr);
}

}  // namespace kit
