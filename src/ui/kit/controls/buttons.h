// Buttons, options and check boxes.
//
// A completed click raises "click". An option or check box then changes its state: a
// grouped option selects itself, deselecting the rest of its group silently, and raises
// "selectchanged" also when it was selected already; an ungrouped one (a check box) toggles
// and raises "selectchanged". So "click" always comes before the state changes.
#pragma once

#include "ui/kit/controls/text_controls.h"

namespace kit {

class Button : public Label {
 public:
  Button() : Label("Button") {}

  void applyAttribute(std::string_view name, std::string_view value) override;
  void paintStatus(PaintContext& context) override;
  bool takesMouse() const override { return true; }
  // Reached with Tab; Space and Return press it.
  bool takesFocus() const override { return true; }
  bool onKeyDown(int key, unsigned modifiers) override;
  void activate() override;

 protected:
  explicit Button(std::string className) : Label(std::move(className)) {}
  unsigned defaultAlign() const override { return kAlignCenter | kAlignVCenter; }
  Color currentTextColor(const PaintContext& context) const override;

  std::string normalImage_;
  std::string hotImage_;
  std::string pushedImage_;
  std::string disabledImage_;
  std::optional<Color> pushedTextColor_;
};

class Option : public Button {
 public:
  Option() : Button("Option") {}

  bool isSelected() const;
  // Selects or deselects; `raiseEvent` false changes the state without "selectchanged".
  void select(bool selected, bool raiseEvent = true);
  std::string group() const;

  void applyAttribute(std::string_view name, std::string_view value) override;
  void paintStatus(PaintContext& context) override;
  void activate() override;
  bool selectedFlag() const { return selected_; }
  const std::string& groupName() const { return group_; }

 protected:
  explicit Option(std::string className) : Button(std::move(className)) {}
  Color currentTextColor(const PaintContext& context) const override;
  void applySelect(bool selected, bool raiseEvent);

  bool selected_ = false;
  std::string group_;
  std::string selectedImage_;
  std::optional<Color> selectedTextColor_;
};

class CheckBox : public Option {
 public:
  CheckBox() : Option("CheckBox") {}
};

}  // namespace kit
