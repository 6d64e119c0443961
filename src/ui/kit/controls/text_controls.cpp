/*
 * Adds optional vertical scrolling to a wrapping text. Painting drives it: paintText lays out the
 * text, measures it and hands the height to the scroll bar, so the mouse and wheel handlers work
 * with the extent of the last paint. Without the scroll bar attribute, painting is left to Label.
 */
#include "ui/kit/controls/text_controls.h"

#include <cairo.h>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

void RichEdit::applyAttribute(std::string_view rawName, std::string_view value) {
  if (equalsIgnoringCase(rawName, "vscrollbar")) {
    vscroll_ = parseBool(value, vscroll_);
  } else {
    Label::applyAttribute(rawName, value);
  }
}

Rect RichEdit::barRect() const {
  if (!vscroll_ || !scroll_.needed()) return {};
  int width = tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
  return {rect_.right - width, rect_.top, rect_.right, rect_.bottom};
}

void RichEdit::paintText(PaintContext& context) {
  if (!vscroll_) {
    Label::paintText(context);
    return;
  }
  Rect box = textBox();
  // Narrows the text by the bar as known from the previous paint, because the new height is only
  // measured after drawing.
  if (scroll_.needed()) box.right -= tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
  cairo_save(context.cr);
  cairo_rectangle(context.cr, rect_.left, rect_.top, rect_.width(), rect_.height());
  cairo_clip(context.cr);
  // The text is laid out at its full height and moved up by the scroll position.
  Rect full = box;
  full.top -= scroll_.position();
  // A practically unlimited bottom lets the whole text be laid out; the clip above hides what
  // falls outside the control.
  full.bottom = full.top + kMaxCoordinate;
  drawTextIn(context, full, currentTextColor(context));
  int content = textBlock_ ? textBlock_->extent().height : 0;
  bool hadBar = scroll_.needed();
  scroll_.setExtent(content, box.height());
  // This pass used the old width, so another paint has to wrap the text again.
  if (hadBar != scroll_.needed()) invalidate();  // the text width changes with the bar
  scroll_.paint(context, barRect(), hot_);
  cairo_restore(context.cr);
}

bool RichEdit::onWheel(Point, int notches) {
  if (!vscroll_ || !scroll_.needed()) return false;
  if (scroll_.scrollBy(-notches * 40)) invalidate();
  // True even at either end of the range, where nothing moves.
  return true;
}

void RichEdit::onButtonDown(Point point) {
  if (barRect().contains(point) && scroll_.press(barRect(), point)) invalidate();
  Label::onButtonDown(point);
}

void RichEdit::onMouseMove(Point point) {
  // Does nothing unless an earlier press caught the thumb.
  if (scroll_.drag(barRect(), point)) invalidate();
  Label::onMouseMove(point);
}

void RichEdit::onButtonUp(Point point, bool inside) {
  scroll_.release();
  Label::onButtonUp(point, inside);
}

}  // namespace kit
