#include "ui/kit/controls/text_controls.h"

#include <cairo.h>

#include "ui/kit/controls/containers.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

void Text::setReadable(bool readable) {
  if (readable_ == readable) return;
  readable_ = readable;
  if (!readable) caret_ = 0;
  invalidate();
}

std::string Text::readableText() const {
  if (textBlock_) return textBlock_->styled().text;
  return showHtml_ ? parseMarkup(text_).text : text_;
}

std::vector<std::pair<std::size_t, std::size_t>> Text::readableLines() const {
  if (textBlock_) {
    auto lines = textBlock_->lineRanges();
    if (!lines.empty()) return lines;
  }
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::string text = readableText();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(start, end);
    start = end + 1;
  }
  return lines;
}

bool Text::onKeyDown(int key, unsigned modifiers) {
  if (!readable_ || (modifiers & (kModControl | kModAlt)) != 0)
    return Label::onKeyDown(key, modifiers);
  auto lines = readableLines();
  if (lines.empty()) return false;
  std::size_t at = 0;
  while (at + 1 < lines.size() && lines[at + 1].first <= caret_) ++at;
  const std::size_t page = 8;
  std::size_t next = at;
  switch (key) {
    case kKeyUp:
      next = at > 0 ? at - 1 : 0;
      break;
    case kKeyDown:
      next = std::min(at + 1, lines.size() - 1);
      break;
    case kKeyPageUp:
      next = at > page ? at - page : 0;
      break;
    case kKeyPageDown:
      next = std::min(at + page, lines.size() - 1);
      break;
    case kKeyHome:
      next = 0;
      break;
    case kKeyEnd:
      next = lines.size() - 1;
      break;
    default:
      return Label::onKeyDown(key, modifiers);
  }
  caret_ = lines[next].first;
  scrollCaretIntoView();
  invalidate();
  return true;
}

void Text::scrollCaretIntoView() {
  if (!textBlock_ || !hosted()) return;
  auto [top, bottom] = textBlock_->lineSpan(caret_);
  for (Control* up = parent_; up; up = up->parent()) {
    auto* container = dynamic_cast<Container*>(up);
    if (!container) continue;
    tree_->host()->layoutNow();  // where the text is now, after any earlier scroll
    int textTop = textBox().top;
    container->scrollToShow(textTop + top, textTop + bottom);
  }
}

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
