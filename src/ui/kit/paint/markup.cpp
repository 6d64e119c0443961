/*
 * Splits marked-up text into plain text, style runs and link ranges in one pass. parseMarkup finds
 * brace pairs and hands the text between them to MarkupBuilder, while applyTag changes the
 * builder's current style. Each appended piece takes the style in force at that moment, so text
 * must be appended before the tag after it is applied. finish comes last, because it moves the
 * result out.
 */
#include "ui/kit/paint/markup.h"

#include <cctype>

namespace kit {

namespace {

// Counts the bytes between the braces; a longer stretch is kept as plain text.
constexpr std::size_t kMaxTagLength = 64;
// Limits the font stack and the colour stack separately; a value pushed beyond it is not stored,
// so the 32nd stays in force.
constexpr std::size_t kMaxNesting = 32;

class MarkupBuilder {
 public:
  // Runs cover the text without gaps or overlap. A piece with the style of the run before it
  // extends that run: "a{b}c" arrives as three pieces but gives one run, 0 to 5.
  void append(std::string_view piece) {
    if (piece.empty()) return;
    std::size_t start = out_.text.size();
    out_.text.append(piece);
    TextStyle style = current();
    if (!out_.runs.empty() && out_.runs.back().end == start && out_.runs.back().style == style) {
      out_.runs.back().end = out_.text.size();
    } else {
      out_.runs.push_back({start, out_.text.size(), style});
    }
  }

  void lineBreak() { append("\n"); }
  // Adds no break at the start or after another break, so "{p}a{/p}{p}b{/p}" holds only one
  // between a and b.
  void paragraphBreak() {
    if (!out_.text.empty() && out_.text.back() != '\n') lineBreak();
  }

  void pushFont(int font) { push(fonts_, font); }
  void popFont() { pop(fonts_); }
  void pushColor(Color color) { push(colors_, color); }
  void popColor() { pop(colors_); }
  void pushUnderline() { ++underline_; }
  void popUnderline() {
    if (underline_ > 0) --underline_;
  }
  // Links do not nest: "{a x}one{a y}two{/a}" gives the ranges 0 to 3 and 3 to 6.
  void openLink(std::string target) {
    closeLink();
    out_.links.push_back({out_.text.size(), out_.text.size(), std::move(target)});
    link_ = static_cast<int>(out_.links.size()) - 1;
  }
  void closeLink() {
    if (link_ < 0) return;
    out_.links[static_cast<std::size_t>(link_)].end = out_.text.size();
    link_ = -1;
  }

  StyledText finish() {
    // Gives a link left open its end before the trimming below.
    closeLink();
    // A closing paragraph leaves a break at the very end that draws nothing.
    while (!out_.text.empty() && out_.text.back() == '\n' && !out_.runs.empty()) {
      out_.text.pop_back();
      // The last run always ends where the text ends, so it shrinks with each removed break and
      // goes when empty.
      auto& last = out_.runs.back();
      last.end = out_.text.size();
      if (last.end <= last.start) out_.runs.pop_back();
    }
    // A link may have ended after a break that was just removed.
    for (auto& link : out_.links) {
      if (link.end > out_.text.size()) link.end = out_.text.size();
    }
    return std::move(out_);
  }

 private:
  template <class T>
  void push(std::vector<T>& stack, T value) {
    if (stack.size() < kMaxNesting) {
      stack.push_back(value);
    } else {
      ++overflow_;
    }
  }
  template <class T>
  void pop(std::vector<T>& stack) {
    if (overflow_ > 0) {
      --overflow_;
    } else if (!stack.empty()) {
      stack.pop_back();
    }
  }
  // The innermost open font and colour win; with none open, the style keeps -1 and no colour.
  TextStyle current() const {
    TextStyle style;
    if (!fonts_.empty()) style.font = fonts_.back();
    if (!colors_.empty()) style.color = colors_.back();
    style.underline = underline_ > 0;
    style.link = link_;
    return style;
  }

  StyledText out_;
  std::vector<int> fonts_;
  std::vector<Color> colors_;
  int underline_ = 0;
  int link_ = -1;
  int overflow_ = 0;
};

// Applies one tag (the text between the braces); false when it is not a tag we know.
bool applyTag(std::string_view tag, MarkupBuilder& builder) {
  // Every path that returns false leaves the builder untouched, so the caller can append the tag
  // as written.
  if (tag.empty()) return false;
  bool closing = tag.front() == '/';
  if (closing) tag.remove_prefix(1);
  if (tag.empty()) return false;
  char kind = tag.front();
  std::string_view argument = tag.substr(1);
  bool hasArgument = !trimmed(argument).empty();
  if (!argument.empty() && !std::isspace(static_cast<unsigned char>(argument.front())))
    return false;  // "{fx}" is not "{f x}"
  argument = trimmed(argument);
  if (closing) {
    if (hasArgument) return false;
    switch (kind) {
      case 'f':
        builder.popFont();
        return true;
      case 'c':
        builder.popColor();
        return true;
      case 'a':
        builder.closeLink();
        return true;
      case 'u':
        builder.popUnderline();
        return true;
      // Accepted and dropped, since "{n}" has already added the break.
      case 'n':
        return true;
      case 'p':
        builder.paragraphBreak();
        return true;
      default:
        return false;
    }
  }
  switch (kind) {
    case 'f': {
      auto font = parseInt(argument);
      if (!font) return false;
      // All negative numbers become -1, the control's own font.
      builder.pushFont(*font < 0 ? -1 : *font);
      return true;
    }
    case 'c': {
      auto color = parseColor(argument);
      if (!color) return false;
      builder.pushColor(*color);
      return true;
    }
    // An argument is optional here; without one the target is empty.
    case 'a':
      builder.openLink(std::string(argument));
      return true;
    case 'u':
      if (hasArgument) return false;
      builder.pushUnderline();
      return true;
    case 'n':
      if (hasArgument) return false;
      builder.lineBreak();
      return true;
    case 'p':
      if (hasArgument) return false;
      builder.paragraphBreak();
      return true;
    default:
      return false;
  }
}

}  // namespace

StyledText parseMarkup(std::string_view markup) {
  MarkupBuilder builder;
  // Start of the plain text not yet appended.
  std::size_t plainStart = 0;
  std::size_t i = 0;
  while (i < markup.size()) {
    if (markup[i] != '{') {
      ++i;
      continue;
    }
    std::size_t close = markup.find('}', i + 1);
    std::size_t nextOpen = markup.find('{', i + 1);
    // Only this one brace is given up, so a later one can still open a tag: in "{x{u}" the text
    // "{x" is kept and "{u}" is applied.
    if (close == std::string_view::npos || close - i - 1 > kMaxTagLength ||
        (nextOpen != std::string_view::npos && nextOpen < close)) {
      ++i;
      continue;
    }
    builder.append(markup.substr(plainStart, i - plainStart));
    std::string_view tag = markup.substr(i + 1, close - i - 1);
    if (!applyTag(tag, builder)) builder.append(markup.substr(i, close - i + 1));
    i = close + 1;
    plainStart = i;
  }
  builder.append(markup.substr(plainStart));
  return builder.finish();
}

StyledText plainStyledText(std::string_view text) {
  StyledText out;
  out.text = std::string(text);
  if (!out.text.empty()) out.runs.push_back({0, out.text.size(), {}});
  return out;
}

}  // namespace kit
