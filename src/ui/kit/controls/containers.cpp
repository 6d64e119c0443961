/*
 * Places, paints and scrolls child controls, and routes the mouse to them. place is the centre: it
 * calls the virtual arrange, which sets the children's rectangles and returns the height they
 * need, and that height sets the extent of scroll_. Children hold window coordinates with the
 * scrolling already applied, so a change of scroll position needs a relayout, not just a repaint.
 * The vertical and horizontal layouts replace only arrange, while the tab layout narrows painting
 * and hit testing to its current page.
 */
#include "ui/kit/controls/containers.h"

#include <cairo.h>

#include <algorithm>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/painting.h"

namespace kit {

namespace {
constexpr int kWheelStep = 40;
}

Container::Container(std::string className) : Control(std::move(className)) {}
Container::~Container() = default;

// Takes ownership; the returned pointer is valid as long as the child stays in children_. The
// child is attached first, so it knows its tree and parent before it can be reached from here.
Control* Container::add(std::unique_ptr<Control> child) {
  child->attach(tree_, this);
  children_.push_back(std::move(child));
  return children_.back().get();
}

int Container::scrollPosition() const {
  return readOnUiThread([this] { return scroll_.position(); });
}

void Container::setScrollPosition(int position) {
  changeOnUiThread([this, position] {
    if (scroll_.setPosition(position)) {
      relayout();
      invalidate();
    }
  });
}

void Container::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "inset") {
    inset_ = parseEdges(value);
  } else if (name == "childpadding") {
    childPadding_ = parseIntClamped(value, childPadding_, -kMaxCoordinate, kMaxCoordinate);
  } else if (name == "vscrollbar") {
    vscroll_ = parseBool(value, vscroll_);
  } else {
    Control::applyAttribute(rawName, value);
  }
}

void Container::scrollToShow(int top, int bottom) {
  if (!vscroll_) return;
  Rect view = contentRect();
  int position = scroll_.position();
  if (top < view.top) {
    // The top takes precedence: if it is above the view, the range is aligned there even when its
    // bottom is out of view too.
    position -= view.top - top;
  } else if (bottom > view.bottom) {
    // Moves just far enough to show the bottom, but never pushes the top out. With a view of 100
    // to 300, rows 280 to 340 scroll by 40. Rows 150 to 400 would need 100 but scroll by 50, which
    // puts their top at the view's top.
    position += std::min(bottom - view.bottom, top - view.top);
  } else {
    return;
  }
  if (scroll_.setPosition(position)) {
    relayout();
    invalidate();
  }
}

Rect Container::contentRect() const {
  return {rect_.left + inset_.left, rect_.top + inset_.top, rect_.right - inset_.right,
          rect_.bottom - inset_.bottom};
}

// The bar lies inside the inset, at the right edge of the content. The rectangle is empty while no
// bar is needed.
Rect Container::scrollBarRect() const {
  if (!vscroll_ || !scroll_.needed()) return {};
  int width = tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
  Rect content = contentRect();
  return {content.right - width, content.top, content.right, content.bottom};
}

void Container::place(const Rect& rect) {
  Control::place(rect);
  Rect content = contentRect();
  if (!vscroll_) {
    arrange(content);
    return;
  }
  // First without a bar; if the children do not fit, again with room for it.
  int needed = arrange(content.offset(0, -scroll_.position()));
  // arrange measures from the top of the rectangle it was given, so the scroll offset does not
  // change the height it returns.
  scroll_.setExtent(needed, content.height());
  if (scroll_.needed()) {
    int width = tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
    Rect narrowed{content.left, content.top, content.right - width, content.bottom};
    needed = arrange(narrowed.offset(0, -scroll_.position()));
    scroll_.setExtent(needed, content.height());
    // The position is read again because the extent was just set anew. Children placed with the
    // earlier offset would not match the bar if the position had changed.
    arrange(narrowed.offset(0, -scroll_.position()));
  }
}

// Children are laid over one another, not stacked: each gets the whole content less its padding,
// and a fixed size counts from the top left. The result is the lowest edge with its margin. In
// content 100 high, a child with padding 5 and fixed height 300 covers 5 to 305 and gives 310.
int Container::arrange(const Rect& content) {
  int bottom = content.top;
  for (auto& child : children_) {
    if (!child->isVisibleFlag()) continue;
    Edges p = child->padding();
    Rect r{content.left + p.left, content.top + p.top, content.right - p.right,
           content.bottom - p.bottom};
    if (child->fixedWidthValue() > 0) r.right = r.left + child->fixedWidthValue();
    if (child->fixedHeightValue() > 0) r.bottom = r.top + child->fixedHeightValue();
    child->place(r);
    bottom = std::max(bottom, r.bottom + p.bottom);
  }
  return bottom - content.top;
}

void Container::paint(PaintContext& context) {
  if (!visible_ || rect_.intersected(context.clip).empty()) return;
  Control::paint(context);
  Rect clip = rect_.intersected(context.clip);
  if (clip.empty()) return;
  // The children get a copy with the smaller clip, so the caller's clip stays as it was for the
  // siblings painted next.
  PaintContext inner = context;
  inner.clip = clip;
  cairo_save(context.cr);
  cairo_rectangle(context.cr, clip.left, clip.top, clip.width(), clip.height());
  cairo_clip(context.cr);
  paintChildren(inner);
  // Painted after the children, so the bar lies on top of them.
  if (vscroll_) scroll_.paint(inner, scrollBarRect(), hot_);
  cairo_restore(context.cr);
  // What the children recorded is in the copy and would be lost without this line.
  context.unknownGlyphs = inner.unknownGlyphs;
}

void Container::paintChildren(PaintContext& context) {
  for (auto& child : children_) child->paint(context);
}

// The bar comes before the children, so a press on it reaches this container's onButtonDown.
// Children are tried last to first, the reverse of the painting order, so the topmost one is hit.
Control* Container::hitTest(Point point) {
  if (!visible_ || !rect_.contains(point)) return nullptr;
  if (scrollBarRect().contains(point)) return this;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Control* hit = (*it)->hitTest(point)) return hit;
  }
  return Control::hitTest(point);
}

// The innermost control under the pointer is asked first. This container scrolls only if its
// children decline.
bool Container::routeWheel(Point point, int notches) {
  if (!visible_ || !rect_.contains(point)) return false;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if ((*it)->routeWheel(point, notches)) return true;
  }
  return onWheel(point, notches);
}

bool Container::onWheel(Point, int notches) {
  if (!vscroll_ || !scroll_.needed()) return false;
  // One notch up moves 40 pixels towards the top. The wheel counts as used even at either end, so
  // an outer container does not start to scroll there.
  if (scroll_.scrollBy(-notches * kWheelStep)) {
    relayout();
    invalidate();
  }
  return true;
}

void Container::onButtonDown(Point point) {
  if (scroll_.press(scrollBarRect(), point)) {
    relayout();
  }
  invalidate();
}

void Container::onMouseMove(Point point) {
  if (scroll_.drag(scrollBarRect(), point)) {
    relayout();
    invalidate();
  }
}

void Container::onButtonUp(Point, bool) {
  scroll_.release();
  invalidate();
}

namespace {

// The vertical and the horizontal layout are one algorithm; the axis says which coordinate
// children are stacked along ("main") and which one they fill ("cross").
struct StackAxis {
  // When true, "main" is y and "cross" is x; when false they are swapped.
  bool vertical;

  int start(const Rect& r) const { return vertical ? r.top : r.left; }
  int length(const Rect& r) const { return vertical ? r.height() : r.width(); }
  int crossStart(const Rect& r) const { return vertical ? r.left : r.top; }
  int crossLength(const Rect& r) const { return vertical ? r.width() : r.height(); }
  int before(const Edges& e) const { return vertical ? e.top : e.left; }
  int after(const Edges& e) const { return vertical ? e.bottom : e.right; }
  int crossBefore(const Edges& e) const { return vertical ? e.left : e.top; }
  int crossAfter(const Edges& e) const { return vertical ? e.right : e.bottom; }
  int fixedLength(const Control& c) const {
    return vertical ? c.fixedHeightValue() : c.fixedWidthValue();
  }
  int fixedCrossLength(const Control& c) const {
    return vertical ? c.fixedWidthValue() : c.fixedHeightValue();
  }
  // Turns main and cross values back into a rectangle, the reverse of the accessors above.
  Rect rect(int mainStart, int mainLength, int crossStart, int crossLength) const {
    if (vertical) return {crossStart, mainStart, crossStart + crossLength, mainStart + mainLength};
    return {mainStart, crossStart, mainStart + mainLength, crossStart + crossLength};
  }
};

// Room the stacked children take: along the axis (gaps and margins included) and across it.
struct StackExtent {
  int along = 0;
  int across = 0;
};

// Works in two passes: the first adds up gaps, margins and fixed lengths, the second places the
// children. Example: in 300 pixels with a gap of 10, one child fixed at 100 and two without a
// size, the fixed part is 20 + 100 = 120. The remaining 180 gives the other two 90 each.
StackExtent stackChildren(const StackAxis& axis,
                          const std::vector<std::unique_ptr<Control>>& children,
                          const Rect& content, int gap) {
  std::vector<Control*> shown;
  for (auto& child : children)
    if (child->isVisibleFlag()) shown.push_back(child.get());
  if (shown.empty()) return {};
  // There is one gap fewer than there are visible children. The sums are 64 bits wide, since many
  // large children could overflow an int.
  long long fixed = static_cast<long long>(gap) * static_cast<long long>(shown.size() - 1);
  int adjustable = 0;
  for (Control* child : shown) {
    Edges p = child->padding();
    fixed += axis.before(p) + axis.after(p);
    if (axis.fixedLength(*child) > 0) {
      fixed += axis.fixedLength(*child);
    } else {
      ++adjustable;
    }
  }
  // When the fixed part alone is too long, nothing is left and children without a fixed length get
  // 0.
  long long left = std::max<long long>(0, axis.length(content) - fixed);
  int share = adjustable ? static_cast<int>(left / adjustable) : 0;
  int remainder = adjustable ? static_cast<int>(left % adjustable) : 0;
  long long position = axis.start(content);
  int seenAdjustable = 0;
  int crossEnd = axis.crossStart(content);
  for (Control* child : shown) {
    Edges p = child->padding();
    position += axis.before(p);
    int length = axis.fixedLength(*child);
    if (length == 0) {
      // The last adjustable child takes the pixels that do not divide evenly, so no strip stays
      // free at the end: 181 for two children becomes 90 and 91.
      length = share + (++seenAdjustable == adjustable ? remainder : 0);
    }
    int crossLength =
        axis.fixedCrossLength(*child) > 0
            ? axis.fixedCrossLength(*child)
            : std::max(0, axis.crossLength(content) - axis.crossBefore(p) - axis.crossAfter(p));
    // Overflowing children are cut off by the window; the clamp only keeps numbers sane.
    int start =
        static_cast<int>(std::clamp<long long>(position, -4 * kMaxCoordinate, 4 * kMaxCoordinate));
    int crossStart = axis.crossStart(content) + axis.crossBefore(p);
    child->place(axis.rect(start, length, crossStart, crossLength));
    crossEnd = std::max(crossEnd, crossStart + crossLength + axis.crossAfter(p));
    position += length + axis.after(p) + gap;
  }
  // The loop adds a gap after the last child too; it is taken off again so the extent ends at that
  // child's margin.
  position -= gap;
  return {static_cast<int>(
              std::clamp<long long>(position - axis.start(content), 0, 4 * kMaxCoordinate)),
          crossEnd - axis.crossStart(content)};
}

}  // namespace

int VerticalLayout::arrange(const Rect& content) {
  // Children without a fixed height give way first, so a scroll bar appears only when fixed
  // heights, margins and gaps together exceed the content height.
  return stackChildren(StackAxis{true}, children_, content, childPadding_).along;
}

int HorizontalLayout::arrange(const Rect& content) {
  // The content height is what scrolling needs: the tallest child with its margins.
  return stackChildren(StackAxis{false}, children_, content, childPadding_).across;
}

bool TabLayout::selectItem(int index) {
  return readOnUiThread([this, index] {
    if (index < 0 || index >= static_cast<int>(children_.size())) return false;
    if (index == current_) return true;
    Control* previous = childAt(static_cast<std::size_t>(current_));
    current_ = index;
    // Told after current_ has changed, so showsChild already answers false for the page being
    // left.
    if (previous && hosted()) tree_->host()->controlLostInput(previous);
    relayout();
    invalidate();
    return true;
  });
}

int TabLayout::currentSel() const {
  return readOnUiThread([this] { return current_; });
}

void TabLayout::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "selectedid") {
    // Not checked against the number of pages. For an index past the end childAt returns null, and
    // then no page is painted, hit or sent the wheel.
    current_ = parseIntClamped(value, current_, 0, kMaxCoordinate);
  } else if (name == "animation_direction") {
    // Pages switch at once; the animated switch is not drawn.
  } else {
    Container::applyAttribute(rawName, value);
  }
}

bool TabLayout::showsChild(const Control* child) const {
  return childAt(static_cast<std::size_t>(current_)) == child;
}

int TabLayout::arrange(const Rect& content) {
  // Every page gets the whole area, so controls on hidden pages have a place too.
  return Container::arrange(content);
}

void TabLayout::paintChildren(PaintContext& context) {
  if (Control* page = childAt(static_cast<std::size_t>(current_))) page->paint(context);
}

// Only the current page is asked, since hidden pages occupy the same area. Where the page has no
// hit the result is null, not this control, unlike in Container.
Control* TabLayout::hitTest(Point point) {
  if (!visible_ || !rect_.contains(point)) return nullptr;
  if (Control* page = childAt(static_cast<std::size_t>(current_))) {
    if (Control* hit = page->hitTest(point)) return hit;
  }
  return nullptr;
}

bool TabLayout::routeWheel(Point point, int notches) {
  if (!visible_ || !rect_.contains(point)) return false;
  Control* page = childAt(static_cast<std::size_t>(current_));
  return page && page->routeWheel(point, notches);
}

}  // namespace kit
