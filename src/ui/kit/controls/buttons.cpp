#include "ui/kit/controls/buttons.h"

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/painting.h"

namespace kit {

void Button::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "normalimage") {
    normalImage_ = std::string(value);
  } else if (name == "hotimage") {
    hotImage_ = std::string(value);
  } else if (name == "pushedimage") {
    pushedImage_ = std::string(value);
  } else if (name == "disabledimage" || name == "disableimage") {
    disabledImage_ = std::string(value);
  } else if (name == "pushedtextcolor") {
    if (auto color = parseColor(value)) pushedTextColor_ = color;
  } else {
    Label::applyAttribute(rawName, value);
  }
}

void Button::paintStatus(PaintContext& context) {
  const std::string* image = &normalImage_;
  if (!effectivelyEnabled()) {
    if (!disabledImage_.empty()) image = &disabledImage_;
  } else if (pushed_ && hot_) {
    if (!pushedImage_.empty()) image = &pushedImage_;
  } else if (hot_) {
    if (!hotImage_.empty()) image = &hotImage_;
  }
  if (!image->empty() && !drawImage(context, *image) && image != &normalImage_ &&
      !normalImage_.empty()) {
    drawImage(context, normalImage_);
  }
  Label::paintStatus(context);  // fore image
}

Color Button::currentTextColor(const PaintContext& context) const {
  if (effectivelyEnabled() && pushed_ && hot_ && pushedTextColor_) return *pushedTextColor_;
  return Label::currentTextColor(context);
}

bool Button::onKeyDown(int key, unsigned modifiers) {
  if ((key == kKeySpace || key == kKeyReturn) && (modifiers & (kModControl | kModAlt)) == 0) {
    activate();
    return true;
  }
  return Label::onKeyDown(key, modifiers);
}

void Button::activate() {
  notify("click");
}

bool Option::isSelected() const {
  return readOnUiThread([this] { return selected_; });
}

void Option::select(bool selected, bool raiseEvent) {
  changeOnUiThread([this, selected, raiseEvent] { applySelect(selected, raiseEvent); });
}

std::string Option::group() const {
  return readOnUiThread([this] { return group_; });
}

void Option::applySelect(bool selected, bool raiseEvent) {
  if (!group_.empty() && selected) {
    if (tree_) {
      for (Option* other : tree_->optionsInGroup(group_)) {
        if (other != this && other->selected_) {
          other->selected_ = false;
          other->invalidate();
        }
      }
    }
    selected_ = true;
    invalidate();
    if (raiseEvent) notify("selectchanged");
    return;
  }
  if (selected_ == selected) return;
  selected_ = selected;
  invalidate();
  if (raiseEvent) notify("selectchanged");
}

void Option::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "group") {
    group_ = std::string(value);
  } else if (name == "selected") {
    selected_ = parseBool(value, selected_);
  } else if (name == "selectedimage") {
    selectedImage_ = std::string(value);
  } else if (name == "selectedtextcolor") {
    if (auto color = parseColor(value)) selectedTextColor_ = color;
  } else {
    Button::applyAttribute(rawName, value);
  }
}

void Option::paintStatus(PaintContext& context) {
  if (selected_ && !selectedImage_.empty() && drawImage(context, selectedImage_)) {
    Label::paintStatus(context);
    return;
  }
  Button::paintStatus(context);
}

Color Option::currentTextColor(const PaintContext& context) const {
  if (selected_ && selectedTextColor_ && effectivelyEnabled()) return *selectedTextColor_;
  return Button::currentTextColor(context);
}

void Option::activate() {
  notify("click");
  // The state changes after the click handler ran, starting from the state it left.
  applySelect(group_.empty() ? !selected_ : true, true);
}

}  // namespace kit
