// Text on pango: the window's fonts (fontconfig finds a fallback for families the machine
// lacks and for scripts the chosen font does not cover), the inline markup, alignment,
// wrapping, end ellipsis and link hit testing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/layout/attribute_values.h"
#include "ui/kit/layout/geometry.h"
#include "ui/kit/paint/fonts.h"
#include "ui/kit/paint/markup.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace kit {

// One per window, used on the UI thread.
class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // A language tag ("ja", "zh-tw", "ar") that picks the right glyph shapes for shared
  // scripts; empty follows the process locale.
  void setLanguage(const std::string& tag);
  const std::string& language() const { return language_; }
  PangoContext* context() const { return context_; }
  // Text drawn larger than the skin's sizes (the desktop's text scale); a text that would not
  // fit its box at that scale is drawn as large as fits, never smaller than the skin's size.
  void setScale(double scale);
  double scale() const { return scale_; }
  // Bumped whenever what a layout depends on (the language, the scale) changes.
  unsigned generation() const { return generation_; }

 private:
  PangoContext* context_ = nullptr;
  std::string language_;
  double scale_ = 1.0;
  unsigned generation_ = 1;
};

struct TextFormat {
  Rect box;
  unsigned align = 0;  // TextAlign flags
  bool multiline = false;
  bool endEllipsis = false;
  bool markup = false;
  const FontTable* fonts = nullptr;
  int font = -1;
  Color color = 0xFF000000;
  Color linkColor = 0xFF0000FF;
  Color linkHoverColor = 0xFFD3215F;
  int hoverLink = -1;
};

// A laid-out text, kept between paints and rebuilt when the text or its format changes.
class TextBlock {
 public:
  TextBlock();
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  void prepare(TextEngine& engine, const std::string& text, const TextFormat& format);
  void draw(cairo_t* cr) const;
  // Link index under a point in window coordinates, or -1.
  int linkAt(Point point) const;
  const StyledText& styled() const { return styled_; }
  // Byte offset of the character boundary nearest to a point, and the x of a boundary
  // (both for plain text, where the drawn text is the given text).
  std::size_t indexAt(Point point) const;
  int caretX(std::size_t index) const;
  // The drawn lines as byte ranges of styled().text, and the top and bottom of the line
  // holding a byte offset, in pixels from the top of the text.
  std::vector<std::pair<std::size_t, std::size_t>> lineRanges() const;
  std::pair<int, int> lineSpan(std::size_t index) const;
  // A point inside the first character of a link (window coordinates), if it is drawn.
  std::optional<Point> linkPoint(int link) const;
  // Characters drawn with no glyph in any font (0 when every glyph was found).
  int unknownGlyphs() const;
  Size extent() const { return extent_; }

 private:
  void build(TextEngine& engine, const std::string& text, const TextFormat& format);
  // Lays the text out with the fonts at `scale`; true when it fits the box.
  bool layOut(TextEngine& engine, double scale);

  PangoLayout* layout_ = nullptr;
  StyledText styled_;
  std::string text_;
  TextFormat format_;
  unsigned generation_ = 0;
  Point origin_;
  Size extent_;
};

// Draws a text with one font and colour into a box (plain text, no markup).
// Returns the number of characters that had no glyph.
int drawPlainText(cairo_t* cr, TextEngine& engine, const std::string& text, const FontFace& font,
                  Color color, const Rect& box, unsigned align, bool multiline);

}  // namespace kit
