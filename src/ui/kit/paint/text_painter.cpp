/*
 * Turns text into pango layouts, draws them, and maps between points and byte offsets. A
 * TextEngine holds the pango context, language and scale that text blocks share.
 * TextBlock::prepare compares its input and the engine's generation with those of the last build
 * and lays out again only on a difference. build makes the text valid, splits it into styled runs
 * and calls layOut, which leaves the layout and its origin for the drawing and lookup methods.
 * Those use the last prepared state, so prepare must come first, and their offsets count bytes of
 * the tag-free text.
 */
#include "ui/kit/paint/text_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

#include "ui/kit/controls/control.h"

namespace kit {

namespace {

struct DescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using Description = std::unique_ptr<PangoFontDescription, DescriptionDeleter>;

Description makeDescription(const FontFace& font, double scale = 1.0) {
  Description d(pango_font_description_new());
  pango_font_description_set_family(d.get(), font.name.empty() ? "Sans" : font.name.c_str());
  // An absolute size is in device units, not points, so the context's resolution does not change
  // it: 12 pixels at scale 1.5 become 18 * PANGO_SCALE.
  pango_font_description_set_absolute_size(d.get(), std::max(1, font.size) * scale * PANGO_SCALE);
  pango_font_description_set_weight(d.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d.get(), font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void insertColor(PangoAttrList* list, Color color, guint start, guint end) {
  // Multiplying by 257 spreads 8 bits evenly over 16: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
  auto channel = [&](int shift) { return static_cast<guint16>(((color >> shift) & 0xFF) * 257); };
  PangoAttribute* fg = pango_attr_foreground_new(channel(16), channel(8), channel(0));
  fg->start_index = start;
  fg->end_index = end;
  // The list takes ownership of the attribute, so it is not freed here.
  pango_attr_list_insert(list, fg);
  // Pango treats an alpha of 0 as not set and would draw opaque text; 1 of 65535 is the nearest
  // visible equivalent of fully transparent.
  PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(24) ? channel(24) : 1);
  alpha->start_index = start;
  alpha->end_index = end;
  pango_attr_list_insert(list, alpha);
}

void insertUnderline(PangoAttrList* list, guint start, guint end) {
  PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
  u->start_index = start;
  u->end_index = end;
  pango_attr_list_insert(list, u);
}

// The font table is compared by address, so changing a table in place does not by itself cause a
// new layout.
bool sameFormat(const TextFormat& a, const TextFormat& b) {
  return a.box == b.box && a.align == b.align && a.multiline == b.multiline &&
         a.endEllipsis == b.endEllipsis && a.markup == b.markup && a.fonts == b.fonts &&
         a.font == b.font && a.color == b.color && a.linkColor == b.linkColor &&
         a.linkHoverColor == b.linkHoverColor && a.hoverLink == b.hoverLink;
}

std::string validUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  // Bad bytes are replaced by U+FFFD, which takes three bytes, so offsets into the result can
  // differ from offsets into the given text.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

TextEngine::TextEngine() {
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context_, 96.0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  // Without metric hinting, glyph advances are not rounded to whole pixels, so text widths grow
  // evenly with the scale.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

TextEngine::~TextEngine() {
  if (context_) g_object_unref(context_);
}

void TextEngine::setLanguage(const std::string& tag) {
  if (tag == language_) return;
  language_ = tag;
  pango_context_set_language(context_, tag.empty() ? pango_language_get_default()
                                                   : pango_language_from_string(tag.c_str()));
  // Blocks keep the generation they were built with; a new number makes them lay out again at
  // their next prepare.
  ++generation_;
}

void TextEngine::setScale(double scale) {
  // Clamping before the comparison means that a request of 4.0 when the scale is already 3.0
  // changes nothing and costs no new layouts.
  scale = std::clamp(scale, 1.0, 3.0);
  if (scale == scale_) return;
  scale_ = scale;
  ++generation_;
}

TextBlock::TextBlock() = default;

TextBlock::~TextBlock() {
  if (layout_) g_object_unref(layout_);
}

void TextBlock::prepare(TextEngine& engine, const std::string& text, const TextFormat& format) {
  if (layout_ && generation_ == engine.generation() && text == text_ && sameFormat(format, format_))
    return;
  build(engine, text, format);
}

// Records the input before laying out, since layOut reads format_ and styled_. The scale then
// falls in steps of 0.1 until the text fits: 1.25 is followed by 1.15, 1.05 and 1.0. The last
// always ends the loop, because layOut accepts any result at 1.0.
void TextBlock::build(TextEngine& engine, const std::string& text, const TextFormat& format) {
  text_ = text;
  format_ = format;
  generation_ = engine.generation();
  std::string valid = validUtf8(text);
  styled_ = format.markup ? parseMarkup(valid) : plainStyledText(valid);
  // Larger text where it fits; a step smaller at a time where it does not.
  for (double scale = engine.scale(); !layOut(engine, scale) && scale > 1.0;)
    scale = std::max(1.0, scale - 0.1);
}

bool TextBlock::layOut(TextEngine& engine, double scale) {
  const TextFormat& format = format_;
  // build may call this several times in a row, so the layout of the previous attempt is released
  // first.
  if (layout_) g_object_unref(layout_);
  layout_ = pango_layout_new(engine.context());
  // Mixed Arabic and Latin text reads in the order of its own direction, while the box keeps
  // the alignment the skin gives it (no right-to-left layout).
  pango_layout_set_auto_dir(layout_, TRUE);
  pango_layout_set_text(layout_, styled_.text.data(), static_cast<int>(styled_.text.size()));

  // Without a table, an empty one still resolves to its default font.
  static const FontTable kNoFonts;
  const FontTable& fonts = format.fonts ? *format.fonts : kNoFonts;
  const FontFace& base = fonts.resolve(format.font);
  Description baseDescription = makeDescription(base, scale);
  pango_layout_set_font_description(layout_, baseDescription.get());

  PangoAttrList* attributes = pango_attr_list_new();
  auto length = static_cast<guint>(styled_.text.size());
  // Where attributes overlap, the one inserted later wins for an equal start, so the order here is
  // the precedence: the text colour, then the link colour, then a colour set in the markup.
  insertColor(attributes, format.color, 0, length);
  if (base.underline) insertUnderline(attributes, 0, length);
  for (const StyledRun& run : styled_.runs) {
    auto start = static_cast<guint>(run.start);
    auto end = static_cast<guint>(run.end);
    if (run.style.font >= 0) {
      const FontFace* font = fonts.find(run.style.font);
      // A number missing from the table leaves the run in the base font.
      if (font) {
        Description description = makeDescription(*font, scale);
        PangoAttribute* attribute = pango_attr_font_desc_new(description.get());
        attribute->start_index = start;
        attribute->end_index = end;
        pango_attr_list_insert(attributes, attribute);
        if (font->underline) insertUnderline(attributes, start, end);
      }
    }
    if (run.style.link >= 0) {
      insertColor(attributes,
                  run.style.link == format.hoverLink ? format.linkHoverColor : format.linkColor,
                  start, end);
    }
    if (run.style.color) insertColor(attributes, *run.style.color, start, end);
    if (run.style.underline) insertUnderline(attributes, start, end);
  }
  pango_layout_set_attributes(layout_, attributes);
  pango_attr_list_unref(attributes);

  const Rect& box = format.box;
  // The direction is known only once the text is set, and that of the first line decides for the
  // whole block. With the right flag and right-to-left text the test below yields
  // PANGO_ALIGN_LEFT, which pango then places on the right.
  PangoLayoutLine* firstLine = pango_layout_get_line_readonly(layout_, 0);
  bool rightToLeft = firstLine && firstLine->resolved_dir == PANGO_DIRECTION_RTL;
  // For a right-to-left paragraph pango swaps left and right; swap them back.
  PangoAlignment alignment = (format.align & kAlignCenter) ? PANGO_ALIGN_CENTER
                             : ((format.align & kAlignRight) != 0) != rightToLeft
                                 ? PANGO_ALIGN_RIGHT
                                 : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout_, alignment);
  bool fixedWidth = format.multiline || format.endEllipsis;
  if (fixedWidth) {
    // A negative width would switch wrapping and ellipsis off, so an empty or inverted box counts
    // as one pixel wide.
    pango_layout_set_width(layout_, std::max(1, box.width()) * PANGO_SCALE);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  }
  // A positive height lets pango keep as many lines as fit before the ellipsis; -1 limits a
  // paragraph to one line.
  if (format.endEllipsis) {
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout_,
                            format.multiline ? std::max(1, box.height()) * PANGO_SCALE : -1);
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout_, nullptr, &logical);
  extent_ = {logical.width, logical.height};
  origin_.x = box.left;
  // With a fixed width pango aligns the lines inside the box itself. Otherwise the offset is
  // computed here: text 60 wide centred in 100 starts at 20, and text 140 wide starts at -20, so
  // draw clips both ends alike.
  if (!fixedWidth) {
    if (format.align & kAlignCenter) {
      origin_.x += (box.width() - logical.width) / 2;
    } else if (format.align & kAlignRight) {
      origin_.x += box.width() - logical.width;
    }
    // The logical rectangle need not begin at 0; removing its offset puts its left edge at the
    // computed place.
    origin_.x -= logical.x;
  }
  origin_.y = box.top;
  if (format.align & kAlignVCenter) {
    origin_.y += (box.height() - logical.height) / 2;
  } else if (format.align & kAlignBottom) {
    origin_.y += box.height() - logical.height;
  }
  if (scale <= 1.0) return true;
  // Wrapped text stays within the width by construction, so there only an ellipsis counts as not
  // fitting; unwrapped text is measured.
  bool fitsWidth = fixedWidth ? !pango_layout_is_ellipsized(layout_) : logical.width <= box.width();
  return fitsWidth && logical.height <= box.height();
}

void TextBlock::draw(cairo_t* cr) const {
  if (!layout_ || styled_.text.empty()) return;
  cairo_save(cr);
  const Rect& box = format_.box;
  // Text larger than its box is cut at the box instead of running into its neighbours.
  cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
  cairo_clip(cr);
  cairo_move_to(cr, origin_.x, origin_.y);
  pango_cairo_show_layout(cr, layout_);
  cairo_restore(cr);
}

int TextBlock::linkAt(Point point) const {
  if (!layout_ || styled_.links.empty() || !format_.box.contains(point)) return -1;
  int index = 0;
  int trailing = 0;
  // Pango reports the nearest index even for a point beside the text; its false result is what
  // keeps such a point from hitting a link.
  if (!pango_layout_xy_to_index(layout_, (point.x - origin_.x) * PANGO_SCALE,
                                (point.y - origin_.y) * PANGO_SCALE, &index, &trailing))
    return -1;
  for (std::size_t i = 0; i < styled_.links.size(); ++i) {
    const TextLink& link = styled_.links[i];
    if (static_cast<std::size_t>(index) >= link.start && static_cast<std::size_t>(index) < link.end)
      return static_cast<int>(i);
  }
  return -1;
}

std::size_t TextBlock::indexAt(Point point) const {
  if (!layout_) return 0;
  int index = 0;
  int trailing = 0;
  // The result is ignored on purpose of position: a point outside the text still yields the
  // nearest index.
  pango_layout_xy_to_index(layout_, (point.x - origin_.x) * PANGO_SCALE,
                           (point.y - origin_.y) * PANGO_SCALE, &index, &trailing);
  const char* text = styled_.text.c_str();
  const char* at = text + std::clamp<int>(index, 0, static_cast<int>(styled_.text.size()));
  // trailing counts characters while the result counts bytes, so it is walked through UTF-8. A
  // point on the right half of the \"b\" in \"abc\" gives index 1 and trailing 1, hence 2; after a
  // two-byte letter the step is 2 bytes.
  for (; trailing > 0 && *at; --trailing) at = g_utf8_find_next_char(at, nullptr);
  return static_cast<std::size_t>(at - text);
}

int TextBlock::caretX(std::size_t index) const {
  if (!layout_) return format_.box.left;
  PangoRectangle position;
  // An index equal to the text's size is allowed and gives the position after the last character.
  pango_layout_index_to_pos(layout_, static_cast<int>(std::min(index, styled_.text.size())),
                            &position);
  return origin_.x + PANGO_PIXELS(position.x);
}

std::vector<std::pair<std::size_t, std::size_t>> TextBlock::lineRanges() const {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  if (!layout_) return lines;
  // The list belongs to the layout and must not be freed. For \"ab\", a line break and \"cd\" the
  // ranges are 0 to 2 and 3 to 5: the break byte belongs to neither line.
  for (GSList* line = pango_layout_get_lines_readonly(layout_); line; line = line->next) {
    const auto* drawn = static_cast<const PangoLayoutLine*>(line->data);
    std::size_t start = static_cast<std::size_t>(std::max(drawn->start_index, 0));
    std::size_t end =
        std::min(start + static_cast<std::size_t>(std::max(drawn->length, 0)), styled_.text.size());
    lines.emplace_back(std::min(start, end), end);
  }
  return lines;
}

std::pair<int, int> TextBlock::lineSpan(std::size_t index) const {
  if (!layout_) return {0, 0};
  PangoRectangle position;
  pango_layout_index_to_pos(layout_, static_cast<int>(std::min(index, styled_.text.size())),
                            &position);
  // origin_ is left out, so these values are not window coordinates, unlike those of caretX and
  // linkPoint.
  int top = PANGO_PIXELS(position.y);
  return {top, top + PANGO_PIXELS(position.height)};
}

std::optional<Point> TextBlock::linkPoint(int link) const {
  if (!layout_ || link < 0 || static_cast<std::size_t>(link) >= styled_.links.size())
    return std::nullopt;
  const TextLink& range = styled_.links[static_cast<std::size_t>(link)];
  if (range.end <= range.start) return std::nullopt;
  PangoRectangle position;
  pango_layout_index_to_pos(layout_, static_cast<int>(range.start), &position);
  // The width is negative for a right-to-left character, and adding half of it still reaches the
  // middle. Summing before rounding avoids a second rounding error: x 10240 and width 8192 give 14
  // pixels.
  Point point{origin_.x + PANGO_PIXELS(position.x + position.width / 2),
              origin_.y + PANGO_PIXELS(position.y + position.height / 2)};
  // draw clips to the box, so a link start beyond it cannot be seen and has no point.
  if (!format_.box.contains(point)) return std::nullopt;
  return point;
}

int TextBlock::unknownGlyphs() const {
  return layout_ ? pango_layout_get_unknown_glyphs_count(layout_) : 0;
}

int drawPlainText(cairo_t* cr, TextEngine& engine, const std::string& text, const FontFace& font,
                  Color color, const Rect& box, unsigned align, bool multiline) {
  FontTable fonts;
  // The single font is also the default, which the format's unchanged font number of -1 resolves
  // to.
  fonts.add(font, 0, true);
  TextFormat format;
  format.box = box;
  format.align = align;
  format.multiline = multiline;
  format.fonts = &fonts;
  format.color = color;
  // The block is local, so the text is laid out anew on each call. It is declared after the table
  // its format points to and is therefore destroyed first.
  TextBlock block;
  block.prepare(engine, text, format);
  block.draw(cr);
  return block.unknownGlyphs();
}

}  // namespace kit
