// Controls that show text: a one-line label, a wrapping text, and a rich edit (wrapping,
// optionally scrolling text; read-only here). A label with showhtml may carry links.
#pragma once

#include "ui/kit/controls/control.h"
#include "ui/kit/controls/scroll_bar.h"

namespace kit {

class Label : public Control {
 public:
  Label() : Control("Label") {}

 protected:
  explicit Label(std::string className) : Control(std::move(className)) {}
};

class Text : public Label {
 public:
  Text() : Label("Text") {}

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignTop; }
  bool defaultMultiline() const override { return true; }
};

class RichEdit : public Label {
 public:
  RichEdit() : Label("RichEdit") {}

  void applyAttribute(std::string_view name, std::string_view value) override;
  void paintText(PaintContext& context) override;
  bool onWheel(Point point, int notches) override;
  bool takesMouse() const override { return vscroll_ || Label::takesMouse(); }
  void onButtonDown(Point point) override;
  void onMouseMove(Point point) override;
  void onButtonUp(Point point, bool inside) override;

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignTop; }
  bool defaultMultiline() const override { return true; }
  Rect barRect() const;

  bool vscroll_ = false;
  VerticalScroll scroll_;
};

}  // namespace kit
