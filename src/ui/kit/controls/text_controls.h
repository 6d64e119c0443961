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

  // A text read line by line (a licence while it is shown): it takes the focus, and Up, Down,
  // Home, End, Page Up and Page Down move a reading caret over its drawn lines, scrolling the
  // view around it. UI thread.
  void setReadable(bool readable);
  bool readable() const { return readable_; }
  bool takesFocus() const override { return readable_ || Label::takesFocus(); }
  bool onKeyDown(int key, unsigned modifiers) override;
  // The text as drawn (markup removed), the reading caret in it, and its drawn lines (before
  // the first paint: its paragraphs), all in bytes.
  std::string readableText() const;
  std::size_t readingCaret() const { return caret_; }
  std::vector<std::pair<std::size_t, std::size_t>> readableLines() const;

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignTop; }
  bool defaultMultiline() const override { return true; }

 private:
  void scrollCaretIntoView();

  bool readable_ = false;
  std::size_t caret_ = 0;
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
