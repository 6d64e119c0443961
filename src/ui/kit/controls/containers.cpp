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

Rect Container::contentRect() const {
  return {rect_.left + inset_.left, rect_.top + inset_.top, rect_.right - inset_.right,
          rect_.bottom - inset_.bottom};
}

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
  scroll_.setExtent(needed, content.height());
  if (scroll_.needed()) {
    int width = tree_ ? tree_->scrollBar().width : ScrollBarStyle{}.width;
    Rect narrowed{content.left, content.top, content.right - width, content.bottom};
    needed = arrange(narrowed.offset(0, -scroll_.position()));
    scroll_.setExtent(needed, content.height());
    arrange(narrowed.offset(0, -scroll_.position()));
  }
}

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
  PaintContext inner = context;
  inner.clip = clip;
  cairo_save(context.cr);
  cairo_rectangle(context.cr, clip.left, clip.top, clip.width(), clip.height());
  cairo_clip(context.cr);
  paintChildren(inner);
  if (vscroll_) scroll_.paint(inner, scrollBarRect(), hot_);
  cairo_restore(context.cr);
  context.unknownGlyphs = inner.unknownGlyphs;
}

void Container::paintChildren(PaintContext& context) {
  for (auto& child : children_) child->paint(context);
}

Control* Container::hitTest(Point point) {
  if (!visible_ || !rect_.contains(point)) return nullptr;
  if (scrollBarRect().contains(point)) return this;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Control* hit = (*it)->hitTest(point)) return hit;
  }
  return Control::hitTest(point);
}

bool Container::routeWheel(Point point, int notches) {
  if (!visible_ || !rect_.contains(point)) return false;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if ((*it)->routeWheel(point, notches)) return true;
  }
  return onWheel(point, notches);
}

bool Container::onWheel(Point, int notches) {
  if (!vscroll_ || !scroll_.needed()) return false;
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

int VerticalLayout::arrange(const Rect& content) {
  std::vector<Control*> shown;
  for (auto& child : children_)
    if (child->isVisibleFlag()) shown.push_back(child.get());
  if (shown.empty()) return 0;
  long long fixed =
      static_cast<long long>(childPadding_) * static_cast<long long>(shown.size() - 1);
  int adjustable = 0;
  for (Control* child : shown) {
    Edges p = child->padding();
    fixed += p.top + p.bottom;
    if (child->fixedHeightValue() > 0) {
      fixed += child->fixedHeightValue();
    } else {
      ++adjustable;
    }
  }
  long long left = std::max<long long>(0, content.height() - fixed);
  int share = adjustable ? static_cast<int>(left / adjustable) : 0;
  int remainder = adjustable ? static_cast<int>(left % adjustable) : 0;
  long long y = content.top;
  int seenAdjustable = 0;
  for (Control* child : shown) {
    Edges p = child->padding();
    y += p.top;
    int height = child->fixedHeightValue();
    if (height == 0) {
      height = share + (++seenAdjustable == adjustable ? remainder : 0);
    }
    int width = child->fixedWidthValue() > 0 ? child->fixedWidthValue()
                                             : std::max(0, content.width() - p.left - p.right);
    int top = static_cast<int>(std::clamp<long long>(y, -4 * kMaxCoordinate, 4 * kMaxCoordinate));
    child->place({content.left + p.left, top, content.left + p.left + width, top + height});
    y += height + p.bottom + childPadding_;
  }
  y -= childPadding_;
  return static_cast<int>(std::clamp<long long>(y - content.top, 0, 4 * kMaxCoordinate));
}

int HorizontalLayout::arrange(const Rect& content) {
  std::vector<Control*> shown;
  for (auto& child : children_)
    if (child->isVisibleFlag()) shown.push_back(child.get());
  if (shown.empty()) return 0;
  long long fixed =
      static_cast<long long>(childPadding_) * static_cast<long long>(shown.size() - 1);
  int adjustable = 0;
  for (Control* child : shown) {
    Edges p = child->padding();
    fixed += p.left + p.right;
    if (child->fixedWidthValue() > 0) {
      fixed += child->fixedWidthValue();
    } else {
      ++adjustable;
    }
  }
  long long left = std::max<long long>(0, content.width() - fixed);
  int share = adjustable ? static_cast<int>(left / adjustable) : 0;
  int remainder = adjustable ? static_cast<int>(left % adjustable) : 0;
  long long x = content.left;
  int seenAdjustable = 0;
  int bottom = content.top;
  for (Control* child : shown) {
    Edges p = child->padding();
    x += p.left;
    int width = child->fixedWidthValue();
    if (width == 0) {
      width = share + (++seenAdjustable == adjustable ? remainder : 0);
    }
    int height = child->fixedHeightValue() > 0 ? child->fixedHeightValue()
                                               : std::max(0, content.height() - p.top - p.bottom);
    int leftEdge =
        static_cast<int>(std::clamp<long long>(x, -4 * kMaxCoordinate, 4 * kMaxCoordinate));
    child->place({leftEdge, content.top + p.top, leftEdge + width, content.top + p.top + height});
    bottom = std::max(bottom, content.top + p.top + height + p.bottom);
    x += width + p.right + childPadding_;
  }
  return bottom - content.top;
}

bool TabLayout::selectItem(int index) {
  return readOnUiThread([this, index] {
    if (index < 0 || index >= static_cast<int>(children_.size())) return false;
    if (index == current_) return true;
    Control* previous = childAt(static_cast<std::size_t>(current_));
    current_ = index;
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
