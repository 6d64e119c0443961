// A one-line text entry: typing (through the host's input method), caret keys, a selection
// (Shift with the caret keys), backspace and delete, paste. Raises "textchanged" after every
// change by the user and "return" on Enter. With password="true" every character is drawn as
// a bullet and assistive technologies get the bullets too, never the text.
#pragma once

#include <utility>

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
  // Reached by Tab: the whole text is selected, so typing replaces it.
  void onTabbedInto() override;
  const std::string& preedit() const { return preedit_; }
  CursorKind cursorAt(Point) const override { return CursorKind::text; }
  std::size_t caret() const { return caret_; }
  bool password() const { return password_; }
  // What may be shown or told of the text: the text, or one bullet per character.
  std::string shownText() const;

  // Character offsets, the way assistive technologies count (UI thread).
  std::size_t characterCount() const;
  std::size_t caretCharacter() const;
  void setCaretCharacter(std::size_t offset);
  // The selection [first, second); first == second when nothing is selected.
  std::pair<std::size_t, std::size_t> selectionCharacters() const;
  // Selects [start, end) with the caret at `end`.
  void selectCharacters(std::size_t start, std::size_t end);
  // Replaces characters [start, end) by `text` as typing would (limits, "textchanged").
  void replaceCharacters(std::size_t start, std::size_t end, const std::string& text);
  // Where character `offset` is drawn (window coordinates), and the character at a point.
  Rect characterBox(std::size_t offset) const;
  std::size_t characterAt(Point point) const;

 protected:
  unsigned defaultAlign() const override { return kAlignLeft | kAlignVCenter; }
  void insert(const std::string& text);
  std::size_t byteOffset(std::size_t characters) const;
  std::size_t characterOffset(std::size_t bytes) const;
  bool hasSelection() const { return anchor_ != caret_; }
  // A byte offset of the text as an offset into shownText(), and back.
  std::size_t shownOffset(std::size_t bytes) const;
  std::size_t textOffset(std::size_t shownBytes) const;
  // Removes the selected text; false when nothing was selected.
  bool eraseSelection();

  std::size_t caret_ = 0;   // byte offset, on a character boundary
  std::size_t anchor_ = 0;  // other end of the selection (== caret_: none)
  int scrollX_ = 0;
  bool readOnly_ = false;
  bool password_ = false;
  std::size_t maxCharacters_ = kMaxCharacters;
  std::optional<Color> focusedBorderColor_;
  std::string preedit_;
  std::unique_ptr<TextBlock> preeditBlock_;
};

}  // namespace kit
