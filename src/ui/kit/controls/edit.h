// A one-line text entry: typing (through the host's input method), caret keys, backspace and
// delete, paste. Raises "textchanged" after every change by the user and "return" on Enter.
#pragma once

#include "ui/kit/controls/text_controls.h"

namespace kit {

class Edit : public Label {
 public:
  static constexpr std::size_t kMaxCharacters = 1024;

  Edit() : Label("Edit") {}

  void applyText(const std::string& text) override;
  void applyAttribute(std::string_view name, std::string_view value) override;
  void paintText(PaintContext& context) override;
  void paintBorder(PaintContext& context) override;
  bool takesMouse() const override { return true; }
  bool takesFocus() const override { return !readOnly_; }
  void onButtonDown(Point point) override;
  bool onKeyDown(int key, unsigned modifiers) override;
  void onTextInput(const std::string& text) override;
  // Input-method composition, drawn underlined at the caret until it is committed.
  void onPreedit(const std::string& text) override;
  void onFocusChanged(bool focused) override;
  const std::string& preedit() const { return preedit_; }
  CursorKind cursorAt(Point) const override { return CursorKind::text; }
  std::size_t caret() const { return caret_; }

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignVCenter; }
  void insert(const std::string& text);

  std::size_t caret_ = 0;  // byte offset, on a character boundary
  int scrollX_ = 0;
  bool readOnly_ = false;
  std::size_t maxCharacters_ = kMaxCharacters;
  std::optional<Color> focusedBorderColor_;
  std::string preedit_;
  std::unique_ptr<TextBlock> preeditBlock_;
};

}  // namespace kit
