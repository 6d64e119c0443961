// A vertical scroll bar shared by scrolling containers, rich edits and drop lists.
#pragma once

#include "ui/kit/layout/geometry.h"

namespace kit {

struct PaintContext;

class VerticalScroll {
 public:
  // Content and view heights; keeps the position inside the new range.
  void setExtent(int content, int view);
  int position() const { return position_; }
  bool setPosition(int position);  // true when it moved
  int maxPosition() const { return content_ > view_ ? content_ - view_ : 0; }
  bool needed() const { return content_ > view_; }
  bool scrollBy(int delta) { return setPosition(position_ + delta); }

  // Thumb inside a bar rectangle.
  Rect thumb(const Rect& bar) const;
  // Mouse handling on the bar; returns true when the position changed.
  bool press(const Rect& bar, Point point);
  bool drag(const Rect& bar, Point point);
  void release() { dragging_ = false; }
  bool dragging() const { return dragging_; }

  void paint(PaintContext& context, const Rect& bar, bool hot) const;

 private:
  int content_ = 0;
  int view_ = 0;
  int position_ = 0;
  bool dragging_ = false;
  int dragOffset_ = 0;
};

}  // namespace kit
