#include "ui/kit/controls/edit.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

namespace {

// Steps back over a whole character: in "aé", 3 bytes long, offset 3 leads to 1. The start is
// handled first because GLib returns null there.
std::size_t previousBoundary(const std::string& text, std::size_t at) {
  if (at == 0) return 0;
  const char* start = text.c_str();
  return static_cast<std::size_t>(g_utf8_find_prev_char(start, start + at) - start);
}

std::size_t nextBoundary(const std::string& text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const char* start = text.c_str();
  return static_cast<std::size_t>(g_utf8_find_next_char(start + at, nullptr) - start);
}

std::size_t characterCount(const std::string& text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// Keeps printable characters of valid UTF-8; entry fields hold one line.
std::string cleanInput(const std::string& text) {
  std::string valid = text;
  // Invalid bytes are replaced first, since the GLib calls that step through and count characters
  // expect valid UTF-8.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    valid = made;
    g_free(made);
  }
  std::string out;
  // Testing single bytes is enough, because inside a multibyte character all bytes are 0x80 or
  // higher. Line breaks and tabs are dropped: "a\nb" becomes "ab".
  for (unsigned char c : valid) {
    if (c < 0x20 || c == 0x7F) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

constexpr const char kBullet[] = "\u2022";
constexpr std::size_t kBulletBytes = sizeof kBullet - 1;

}  // namespace

std::string Edit::shownText() const {
  if (!password_) return text_;
  std::string shown;
  for (std::size_t i = characterCount(); i > 0; --i) shown += kBullet;
  return shown;
}

std::size_t Edit::shownOffset(std::size_t bytes) const {
  return password_ ? characterOffset(bytes) * kBulletBytes : bytes;
}

std::size_t Edit::textOffset(std::size_t shownBytes) const {
  return password_ ? byteOffset(shownBytes / kBulletBytes) : std::min(shownBytes, text_.size());
}

// The caret is set after the base call, from the new text_, because the old offsets could lie
// beyond its end.
void Edit::applyText(const std::string& text) {
  std::string clean = cleanInput(text);
  Label::applyText(clean);
  caret_ = anchor_ = text_.size();
}

void Edit::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "readonly") {
    readOnly_ = parseBool(value, readOnly_);
  } else if (name == "password") {
    password_ = parseBool(value, password_);
  } else if (name == "maxchar") {
    maxCharacters_ = static_cast<std::size_t>(parseIntClamped(
        value, static_cast<int>(kMaxCharacters), 1, static_cast<int>(kMaxCharacters)));
  } else if (name == "focusbordercolor") {
    if (auto color = parseColor(value)) focusedBorderColor_ = color;
  } else if (name == "showhtml") {
    // Entry text is never markup.
  } else if (name == "text") {
    Label::applyAttribute(rawName, value);
    text_ = cleanInput(text_);
    caret_ = anchor_ = text_.size();
  } else {
    Label::applyAttribute(rawName, value);
  }
}

void Edit::paintText(PaintContext& context) {
  Rect box = textBox();
  if (box.empty() || !context.text) return;
  // Lay the text out from the scrolled left edge; keep the caret inside the box.
  Rect wide{box.left - scrollX_, box.top, box.left - scrollX_ + kMaxCoordinate, box.bottom};
  cairo_save(context.cr);
  cairo_rectangle(context.cr, box.left, box.top, box.width(), box.height());
  cairo_clip(context.cr);
  // A password's composition is not shown either: the caret stays where typing goes.
  if (!preedit_.empty() && !password_) {
    std::size_t at = std::min(caret_, text_.size());
    std::string shown = text_.substr(0, at) + preedit_ + text_.substr(at);
    Color color = currentTextColor(context);
    drawTextIn(context, wide, color, shown, preeditBlock_, font_, align_.value_or(defaultAlign()));
    int from = preeditBlock_->caretX(at);
    int to = preeditBlock_->caretX(at + preedit_.size());
    int fontSize = context.tree ? context.tree->fonts().resolve(font_).size : 12;
    int height = std::min(box.height(), fontSize + 4);
    int top = box.top + (box.height() - height) / 2;
    fillRect(context.cr, {from, top + height - 1, std::max(to, from + 1), top + height}, color);
    fillRect(context.cr, {to, top, to + 1, top + height}, color);
    cairo_restore(context.cr);
    return;
  }
  if (password_) {
    drawTextIn(context, wide, currentTextColor(context), shownText(), textBlock_, font_,
               align_.value_or(defaultAlign()));
  } else {
    drawTextIn(context, wide, currentTextColor(context));
  }
  if (textBlock_ && hasSelection()) {
    int from = textBlock_->caretX(shownOffset(std::min(anchor_, caret_)));
    int to = textBlock_->caretX(shownOffset(std::max(anchor_, caret_)));
    fillRect(context.cr, {from, box.top + 2, to, box.bottom - 2}, 0x603C8CE6);
  }
  if (textBlock_) {
    int x = textBlock_->caretX(shownOffset(caret_));
    int shift = 0;
    if (x > box.right - 2) shift = x - (box.right - 2);
    if (x < box.left) shift = x - box.left;
    if (shift != 0) {
      scrollX_ = std::max(0, scrollX_ + shift);
      cairo_restore(context.cr);
      invalidate();
      return;
    }
    if (focused_) {
      int fontSize = context.tree ? context.tree->fonts().resolve(font_).size : 12;
      int height = std::min(box.height(), fontSize + 4);
      int top = box.top + (box.height() - height) / 2;
      fillRect(context.cr, {x, top, x + 1, top + height}, currentTextColor(context));
    }
  }
  cairo_restore(context.cr);
}

void Edit::paintBorder(PaintContext& context) {
  if (focused_ && focusedBorderColor_) {
    // At least one pixel wide, so focus shows even on a field with no border size.
    strokeRect(context.cr, rect_, *focusedBorderColor_, std::max(1, borderSize_));
    return;
  }
  Label::paintBorder(context);
}

void Edit::onPreedit(const std::string& text) {
  if (readOnly_) return;
  preedit_ = text;
  invalidate();
}

void Edit::onFocusChanged(bool focused) {
  if (!focused) preedit_.clear();
  Label::onFocusChanged(focused);
}

void Edit::onTabbedInto() {
  anchor_ = 0;
  caret_ = text_.size();
  invalidate();
}

void Edit::onButtonDown(Point point) {
  Label::onButtonDown(point);
  if (textBlock_) caret_ = textOffset(textBlock_->indexAt(point));
  anchor_ = caret_;
  invalidate();
}

bool Edit::onKeyDown(int key, unsigned modifiers) {
  if (readOnly_) return false;
  std::size_t before = caret_;
  std::size_t anchorBefore = anchor_;
  bool extend = (modifiers & kModShift) != 0;
  switch (key) {
    case kKeyLeft:
      caret_ = previousBoundary(text_, caret_);
      break;
    case kKeyRight:
      caret_ = nextBoundary(text_, caret_);
      break;
    case kKeyHome:
      caret_ = 0;
      break;
    case kKeyEnd:
      caret_ = text_.size();
      break;
    case kKeyBack:
      if (eraseSelection()) return true;
      if (caret_ > 0) {
        std::size_t start = previousBoundary(text_, caret_);
        text_.erase(start, caret_ - start);
        caret_ = anchor_ = start;
        invalidate();
        notify("textchanged");
      }
      return true;
    case kKeyDelete:
      if (eraseSelection()) return true;
      if (caret_ < text_.size()) {
        text_.erase(caret_, nextBoundary(text_, caret_) - caret_);
        invalidate();
        notify("textchanged");
      }
      return true;
    case kKeyReturn:
      notify("return");
      return true;
    case 'A':
      if ((modifiers & kModControl) == 0) return false;
      anchor_ = 0;
      caret_ = text_.size();
      invalidate();
      return true;
    default:
      return false;
  }
  if (!extend) anchor_ = caret_;
  if (caret_ != before || anchor_ != anchorBefore) invalidate();
  return true;
}

bool Edit::eraseSelection() {
  if (!hasSelection()) return false;
  std::size_t start = std::min(anchor_, caret_);
  text_.erase(start, std::max(anchor_, caret_) - start);
  caret_ = anchor_ = start;
  invalidate();
  notify("textchanged");
  return true;
}

// Positions past the end give the text's length. In "aé", character 1 is byte 1 and character 2 is
// byte 3.
std::size_t Edit::byteOffset(std::size_t characters) const {
  const char* start = text_.c_str();
  std::size_t count = characterCount();
  if (characters >= count) return text_.size();
  return static_cast<std::size_t>(g_utf8_offset_to_pointer(start, static_cast<glong>(characters)) -
                                  start);
}

std::size_t Edit::characterOffset(std::size_t bytes) const {
  bytes = std::min(bytes, text_.size());
  return static_cast<std::size_t>(g_utf8_strlen(text_.c_str(), static_cast<gssize>(bytes)));
}

std::size_t Edit::characterCount() const {
  return kit::characterCount(text_);
}

std::size_t Edit::caretCharacter() const {
  return characterOffset(caret_);
}

void Edit::setCaretCharacter(std::size_t offset) {
  caret_ = anchor_ = byteOffset(offset);
  invalidate();
}

std::pair<std::size_t, std::size_t> Edit::selectionCharacters() const {
  std::size_t a = characterOffset(anchor_);
  std::size_t c = characterOffset(caret_);
  return {std::min(a, c), std::max(a, c)};
}

// start may lie after end; the caret goes to end either way, and selectionCharacters returns the
// pair in order.
void Edit::selectCharacters(std::size_t start, std::size_t end) {
  anchor_ = byteOffset(start);
  caret_ = byteOffset(end);
  invalidate();
}

void Edit::replaceCharacters(std::size_t start, std::size_t end, const std::string& text) {
  if (readOnly_) return;
  std::size_t from = byteOffset(std::min(start, end));
  std::size_t to = byteOffset(std::max(start, end));
  bool erased = to > from;
  text_.erase(from, to - from);
  caret_ = anchor_ = from;
  std::size_t length = text_.size();
  insert(text);
  // insert raises "textchanged" itself when it adds something. An unchanged length means it added
  // nothing, so a pure deletion is reported here, and a replacement is reported only once.
  if (erased && text_.size() == length) {
    invalidate();
    notify("textchanged");
  }
}

Rect Edit::characterBox(std::size_t offset) const {
  Rect box = textBox();
  if (!textBlock_) return {box.left, box.top, box.left, box.bottom};
  std::size_t at = byteOffset(offset);
  int from = textBlock_->caretX(shownOffset(at));
  int to = textBlock_->caretX(shownOffset(nextBoundary(text_, at)));
  return {from, box.top, std::max(from, to), box.bottom};
}

std::size_t Edit::characterAt(Point point) const {
  if (!textBlock_) return 0;
  return characterOffset(textOffset(textBlock_->indexAt(point)));
}

void Edit::onTextInput(const std::string& text) {
  if (readOnly_) return;
  insert(text);
}

void Edit::insert(const std::string& raw) {
  std::string clean = cleanInput(raw);
  // Typing replaces the selection.
  bool erased = hasSelection();
  if (erased) {
    std::size_t start = std::min(anchor_, caret_);
    text_.erase(start, std::max(anchor_, caret_) - start);
    caret_ = anchor_ = start;
  }
  // Counted after the selection is gone: at a limit of 10, a full field with 3 characters selected
  // has room for 3. The comparison keeps the unsigned subtraction from wrapping when the text is
  // longer than the limit.
  std::size_t room = maxCharacters_ > characterCount() ? maxCharacters_ - characterCount() : 0;
  if (kit::characterCount(clean) > room) {
    const char* start = clean.c_str();
    // Cuts at a character boundary, so no partial UTF-8 sequence enters the text.
    clean.resize(static_cast<std::size_t>(
        g_utf8_offset_to_pointer(start, static_cast<glong>(room)) - start));
  }
  if (clean.empty()) {
    // Nothing is left to insert, but removing the selection was still a change.
    if (erased) {
      invalidate();
      notify("textchanged");
    }
    return;
  }
  text_.insert(caret_, clean);
  caret_ += clean.size();
  anchor_ = caret_;
  invalidate();
  notify("textchanged");
}

}  // namespace kit
