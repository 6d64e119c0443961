/*
 * Turns a content height, a view height and a scroll position into a thumb rectangle, and mouse
 * points back into positions. setExtent has to run first, as every range here follows from the two
 * heights. Pressing the thumb starts a drag that lasts until release, while pressing elsewhere on
 * the bar moves by nearly a page. The caller passes in the bar rectangle each time and repaints
 * when told that the position changed.
 */
#include "ui/kit/controls/scroll_bar.h"

#include <algorithm>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/painting.h"

namespace kit {

namespace {
constexpr int kMinThumb = 16;
}

void VerticalScroll::setExtent(int content, int view) {
  content_ = std::max(0, content);
  view_ = std::max(0, view);
  position_ = std::clamp(position_, 0, maxPosition());
}

bool VerticalScroll::setPosition(int position) {
  int clamped = std::clamp(position, 0, maxPosition());
  if (clamped == position_) return false;
  position_ = clamped;
  return true;
}

Rect VerticalScroll::thumb(const Rect& bar) const {
  if (!needed() || bar.empty()) return {};
  // Length is to bar as view is to content: a bar of 200, view 100 and content 400 give 50. At
  // position 150 of 300 the top is then half of the 150 travel, 75 down. The products are 64-bit
  // so that large heights cannot overflow.
  int length = std::max(kMinThumb, static_cast<int>(static_cast<long long>(bar.height()) * view_ /
                                                    std::max(1, content_)));
  length = std::min(length, bar.height());
  int travel = bar.height() - length;
  int top = bar.top + static_cast<int>(static_cast<long long>(travel) * position_ /
                                       std::max(1, maxPosition()));
  return {bar.left, top, bar.right, top + length};
}

bool VerticalScroll::press(const Rect& bar, Point point) {
  Rect t = thumb(bar);
  if (t.contains(point)) {
    dragging_ = true;
    // Remembers where the thumb was grabbed, so it does not jump under the pointer.
    dragOffset_ = point.y - t.top;
    return false;
  }
  // Pages overlap by 20 pixels, and a very small view still moves by one.
  if (point.y < t.top) return scrollBy(-std::max(1, view_ - 20));
  return scrollBy(std::max(1, view_ - 20));
}

bool VerticalScroll::drag(const Rect& bar, Point point) {
  if (!dragging_) return false;
  Rect t = thumb(bar);
  int travel = bar.height() - t.height();
  if (travel <= 0) return false;
  int top = std::clamp(point.y - dragOffset_ - bar.top, 0, travel);
  // Inverse of the thumb formula: top 75 of travel 150 with maximum 300 gives 150.
  return setPosition(static_cast<int>(static_cast<long long>(top) * maxPosition() / travel));
}

void VerticalScroll::paint(PaintContext& context, const Rect& bar, bool hot) const {
  if (!needed() || bar.empty()) return;
  const ScrollBarStyle fallback;
  const ScrollBarStyle& style = context.tree ? context.tree->scrollBar() : fallback;
  // The plain colour is used when no track image is set or it cannot be drawn.
  if (style.track.empty() || !context.images ||
      !context.images->drawImage(context.cr, bar, style.track)) {
    fillRect(context.cr, bar, style.trackColor);
  }
  Rect t = thumb(bar);
  const std::string& image = dragging_ && !style.thumbPushed.empty() ? style.thumbPushed
                             : hot && !style.thumbHot.empty()        ? style.thumbHot
                                                                     : style.thumb;
  if (image.empty() || !context.images || !context.images->drawImage(context.cr, t, image)) {
    fillRect(context.cr, {t.left + 1, t.top, t.right - 1, t.bottom}, style.thumbColor);
  }
  if (!style.rail.empty() && context.images) context.images->drawImage(context.cr, t, style.rail);
}

}  // namespace kit
