// Layout containers: children stacked top to bottom, left to right, or one page at a time.
//
// Rules: a child's padding is its outer margin; the container's inset is its inner margin;
// childpadding is the gap between children. Along the stacking direction a child with a
// fixed size keeps it (also when the children overflow, which the window then cuts off);
// children without one share what is left equally. Across, a child fills the container
// unless it has a fixed size. Hidden children take no room.
#pragma once

#include <memory>
#include <vector>

#include "ui/kit/controls/control.h"
#include "ui/kit/controls/scroll_bar.h"

namespace kit {

class Container : public Control {
 public:
  explicit Container(std::string className = "Container");
  ~Container() override;

  std::size_t childCount() const override { return children_.size(); }
  Control* childAt(std::size_t index) const override {
    return index < children_.size() ? children_[index].get() : nullptr;
  }
  Control* add(std::unique_ptr<Control> child);
  Control* adopt(std::unique_ptr<Control> child) override { return add(std::move(child)); }

  // Vertical scrolling (vscrollbar="true"): position in pixels from the top.
  int scrollPosition() const;
  void setScrollPosition(int position);
  // Scrolls (when it scrolls) so the rows [top, bottom) of its content, in window coordinates
  // as placed now, are in view. UI thread.
  void scrollToShow(int top, int bottom);

  void applyAttribute(std::string_view name, std::string_view value) override;
  void place(const Rect& rect) override;
  void paint(PaintContext& context) override;
  Control* hitTest(Point point) override;
  bool routeWheel(Point point, int notches) override;
  bool onWheel(Point point, int notches) override;
  void onButtonDown(Point point) override;
  void onMouseMove(Point point) override;
  void onButtonUp(Point point, bool inside) override;

 protected:
  // Places the children inside `content` (already scrolled); returns the content height.
  virtual int arrange(const Rect& content);
  Rect contentRect() const;
  Rect scrollBarRect() const;
  virtual void paintChildren(PaintContext& context);

  std::vector<std::unique_ptr<Control>> children_;
  Edges inset_;
  int childPadding_ = 0;
  bool vscroll_ = false;
  VerticalScroll scroll_;
};

class VerticalLayout : public Container {
 public:
  VerticalLayout() : Container("VerticalLayout") {}

 protected:
  int arrange(const Rect& content) override;
};

class HorizontalLayout : public Container {
 public:
  HorizontalLayout() : Container("HorizontalLayout") {}

 protected:
  int arrange(const Rect& content) override;
};

class TabLayout : public Container {
 public:
  TabLayout() : Container("TabLayout") {}

  // Shows page `index`; false for a page that does not exist.
  bool selectItem(int index);
  int currentSel() const;

  void applyAttribute(std::string_view name, std::string_view value) override;
  bool showsChild(const Control* child) const override;
  Control* hitTest(Point point) override;
  bool routeWheel(Point point, int notches) override;

 protected:
  int arrange(const Rect& content) override;
  void paintChildren(PaintContext& context) override;

  int current_ = 0;
};

}  // namespace kit
