#include "ui/kit/controls/control.h"

#include <cairo.h>

#include "ui/kit/layout/control_tree.h"
#include "ui/kit/paint/image_cache.h"
#include "ui/kit/paint/markup.h"
#include "ui/kit/paint/painting.h"
#include "ui/kit/paint/text_painter.h"

namespace kit {

namespace {

// Looks for the words anywhere in the value, in any case and order, so "Right,VCenter" gives
// kAlignRight | kAlignVCenter.
unsigned parseAlign(std::string_view text) {
  unsigned align = 0;
  std::string lower = lowerAscii(text);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("left")) align |= kAlignLeft;
  if (has("right")) align |= kAlignRight;
  if (has("vcenter")) align |= kAlignVCenter;
  // "vcenter" contains "center", so it is cut out before the horizontal word is looked for.
  // Otherwise "left,vcenter" would also be centred horizontally; "center,vcenter" still sets both
  // flags.
  std::string withoutVcenter = lower;
  for (std::size_t at; (at = withoutVcenter.find("vcenter")) != std::string::npos;)
    withoutVcenter.erase(at, 7);
  if (withoutVcenter.find("center") != std::string::npos ||
      withoutVcenter.find("centre") != std::string::npos)
    align |= kAlignCenter;
  if (has("top")) align |= kAlignTop;
  if (has("bottom")) align |= kAlignBottom;
  // Without top or bottom the text is centred vertically: "left" alone gives kAlignLeft |
  // kAlignVCenter. No horizontal default is added.
  if (!(align & (kAlignTop | kAlignBottom))) align |= kAlignVCenter;
  return align;
}

}  // namespace

Control::Control(std::string className) : className_(std::move(className)) {}
Control::~Control() = default;

// A layout parsed without a window can have a tree but no host, so both pointers are checked
// before a host call.
bool Control::hosted() const {
  return tree_ != nullptr && tree_->host() != nullptr;
}

// Runs the change before returning when the caller is on the UI thread or there is no host. From
// another thread the call returns without waiting.
void Control::changeOnUiThread(std::function<void()> change) {
  if (!hosted() || isUiThread()) {
    change();
    return;
  }
  // The posted change holds a plain this, so the tree's life token is tested first and the change
  // is dropped once that has expired. Setters capture their arguments by value, because the
  // caller's strings may be gone by the time it runs.
  postToUiThread([token = tree_->lifeToken(), change = std::move(change)] {
    if (token.lock()) change();
  });
}

std::string Control::text() const {
  return readOnUiThread([this] { return text_; });
}

void Control::setText(const std::string& text) {
  changeOnUiThread([this, text] { applyText(text); });
}

// Asks for a repaint but no layout. The hovered link is reset because its index belongs to the
// links of the old text.
void Control::applyText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  hoverLink_ = -1;
  invalidate();
}

std::string Control::tooltip() const {
  return readOnUiThread([this] { return tooltip_; });
}

bool Control::isVisible() const {
  return readOnUiThread([this] { return visible_; });
}

void Control::setVisible(bool visible) {
  changeOnUiThread([this, visible] {
    if (visible_ == visible) return;
    // Marks the area held now, before the layout requested below can give it to other controls.
    invalidate();
    visible_ = visible;
    // The host is told after the flag has changed, so it already finds the control hidden.
    if (!visible && hosted()) tree_->host()->controlLostInput(this);
    relayout();
  });
}

bool Control::isEnabled() const {
  return readOnUiThread([this] { return enabled_; });
}

void Control::setEnabled(bool enabled) {
  changeOnUiThread([this, enabled] {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled && hosted()) tree_->host()->controlLostInput(this);
    invalidate();
  });
}

std::string Control::bkImage() const {
  return readOnUiThread([this] { return bkImage_; });
}

void Control::setBkImage(const std::string& description) {
  changeOnUiThread([this, description] {
    if (bkImage_ == description) return;
    bkImage_ = description;
    invalidate();
  });
}

int Control::fixedHeight() const {
  return readOnUiThread([this] { return fixedHeight_; });
}

void Control::setFixedHeight(int height) {
  changeOnUiThread([this, height] {
    // Clamping comes before the comparison: -5 on a control whose height is 0 becomes 0 and causes
    // no layout.
    int clamped = std::clamp(height, 0, kMaxCoordinate);
    if (clamped == fixedHeight_) return;
    fixedHeight_ = clamped;
    relayout();
  });
}

int Control::fixedWidth() const {
  return readOnUiThread([this] { return fixedWidth_; });
}

void Control::setFixedWidth(int width) {
  changeOnUiThread([this, width] {
    int clamped = std::clamp(width, 0, kMaxCoordinate);
    if (clamped == fixedWidth_) return;
    fixedWidth_ = clamped;
    relayout();
  });
}

// Has the host lay out first, so a size set just before is reflected in the result. Without a host
// it returns the rectangle from the last place call.
Rect Control::pos() const {
  return readOnUiThread([this] {
    if (hosted()) tree_->host()->layoutNow();
    return rect_;
  });
}

// Name and value are copied into strings because the views may not outlive a posted change. An
// attribute can affect size or looks, so both a layout and a repaint are requested.
void Control::setAttribute(std::string_view name, std::string_view value) {
  changeOnUiThread([this, name = std::string(name), value = std::string(value)] {
    applyAttribute(name, value);
    relayout();
    invalidate();
  });
}

void Control::paintStatusImage(cairo_t* cr) {
  if (!hosted() || cr == nullptr) return;
  PaintContext context;
  context.cr = cr;
  if (!tree_->host()->preparePaint(context)) return;
  // This runs outside the normal paint pass, so the clip is the control's own rectangle. Text and
  // border are not drawn again.
  context.clip = rect_;
  paintBackground(context);
  paintStatus(context);
}

// Depth first, with the control itself tested before its children, so of several controls with the
// same name the first in document order wins.
Control* Control::findChild(std::string_view name) {
  if (name_ == name) return this;
  for (std::size_t i = 0; i < childCount(); ++i) {
    if (Control* found = childAt(i)->findChild(name)) return found;
  }
  return nullptr;
}

// Stores both pointers without owning them and does not descend: children need attach calls of
// their own.
void Control::attach(ControlTree* tree, Control* parent) {
  tree_ = tree;
  parent_ = parent;
}

// Only sets fields; setAttribute adds the layout and repaint for a control already on show. The
// current value is mostly handed on as the fallback, so a colour that does not parse leaves the
// old one in place.
void Control::applyAttribute(std::string_view rawName, std::string_view value) {
  std::string name = lowerAscii(rawName);
  if (name == "name") {
    name_ = std::string(value);
  } else if (name == "text") {
    text_ = std::string(value);
  } else if (name == "tooltip") {
    tooltip_ = std::string(value);
  } else if (name == "visible") {
    visible_ = parseBool(value, visible_);
  } else if (name == "enabled") {
    enabled_ = parseBool(value, enabled_);
  } else if (name == "width") {
    fixedWidth_ = parseIntClamped(value, fixedWidth_, 0, kMaxCoordinate);
  } else if (name == "height") {
    fixedHeight_ = parseIntClamped(value, fixedHeight_, 0, kMaxCoordinate);
  } else if (name == "padding") {
    padding_ = parseEdges(value);
  } else if (name == "bkcolor") {
    bkColor_ = parseColor(value).value_or(bkColor_);
  } else if (name == "bordercolor") {
    borderColor_ = parseColor(value).value_or(borderColor_);
  } else if (name == "bordersize") {
    borderSize_ = parseIntClamped(value, borderSize_, 0, 64);
  } else if (name == "bkimage") {
    bkImage_ = std::string(value);
  } else if (name == "foreimage") {
    foreImage_ = std::string(value);
  } else if (name == "font") {
    font_ = parseIntClamped(value, font_, -1, FontTable::kMaxFontId);
  } else if (name == "textcolor") {
    textColor_ = parseColor(value).value_or(textColor_);
  } else if (name == "hottextcolor") {
    // Stays unset until a valid colour arrives. While it is unset, a hot control is painted in
    // textColor_.
    if (auto color = parseColor(value)) hotTextColor_ = color;
  } else if (name == "disabledtextcolor") {
    if (auto color = parseColor(value)) disabledTextColor_ = color;
  } else if (name == "align") {
    align_ = parseAlign(value);
  } else if (name == "textpadding") {
    textPadding_ = parseEdges(value);
  } else if (name == "showhtml") {
    showHtml_ = parseBool(value, showHtml_);
  } else if (name == "multiline") {
    // The fallback is false, not the current value: multiline_ is unset until the attribute is
    // named, and unset means the class's defaultMultiline().
    multiline_ = parseBool(value, false);
  } else if (name == "endellipsis") {
    endEllipsis_ = parseBool(value, endEllipsis_);
  } else if (name == "menu") {
    menu_ = parseBool(value, menu_);
  }
  // Anything else is not this control's: ignored.
}

void Control::place(const Rect& rect) {
  rect_ = rect;
}

// Later steps draw over earlier ones: text lies above both images, and the border is drawn last.
// Controls outside the clip are skipped, which keeps partial repaints cheap.
void Control::paint(PaintContext& context) {
  if (!visible_ || rect_.intersected(context.clip).empty()) return;
  paintBackground(context);
  paintStatus(context);
  paintText(context);
  paintBorder(context);
}

void Control::paintBackground(PaintContext& context) {
  fillRect(context.cr, rect_, bkColor_);
  if (!bkImage_.empty()) drawImage(context, bkImage_);
}

void Control::paintStatus(PaintContext& context) {
  if (!foreImage_.empty()) drawImage(context, foreImage_);
}

void Control::paintText(PaintContext& context) {
  if (text_.empty()) return;
  drawTextIn(context, textBox(), currentTextColor(context));
}

void Control::paintBorder(PaintContext& context) {
  strokeRect(context.cr, rect_, borderColor_, borderSize_);
}

bool Control::drawImage(PaintContext& context, const std::string& description) {
  return context.images && context.images->drawImage(context.cr, rect_, description);
}

void Control::drawTextIn(PaintContext& context, const Rect& box, Color color) {
  drawTextIn(context, box, color, text_, textBlock_, font_, align_.value_or(defaultAlign()));
}

// Creates the block on first use and leaves it with the caller, so that links and caret positions
// can be looked up after painting. With no text painter or an empty box it returns early and the
// block keeps its previous contents.
void Control::drawTextIn(PaintContext& context, const Rect& box, Color color,
                         const std::string& text, std::unique_ptr<TextBlock>& block, int font,
                         unsigned align) {
  if (!context.text || box.empty()) return;
  TextFormat format;
  format.box = box;
  format.align = align;
  format.multiline = multiline_.value_or(defaultMultiline());
  format.endEllipsis = endEllipsis_;
  format.markup = showHtml_;
  format.fonts = context.tree ? &context.tree->fonts() : nullptr;
  format.font = font;
  format.color = color;
  if (context.tree) {
    format.linkColor = context.tree->window().linkColor;
    format.linkHoverColor = context.tree->window().linkHoverColor;
  }
  // hoverLink_ counts the links of the control's own text, so it is passed on only when textBlock_
  // is drawn. Another block, such as an entry field's preedit, gets -1.
  format.hoverLink = &block == &textBlock_ ? hoverLink_ : -1;
  if (!block) block = std::make_unique<TextBlock>();
  block->prepare(*context.text, text, format);
  block->draw(context.cr);
  context.unknownGlyphs += block->unknownGlyphs();
}

// Disabled wins over hot, and one disabled ancestor is enough. A hot control without its own hot
// colour keeps textColor_.
Color Control::currentTextColor(const PaintContext& context) const {
  if (!effectivelyEnabled()) return disabledTextColor_.value_or(context.defaultDisabledTextColor);
  if (hot_ && hotTextColor_) return *hotTextColor_;
  return textColor_;
}

Rect Control::textBox() const {
  return {rect_.left + textPadding_.left, rect_.top + textPadding_.top,
          rect_.right - textPadding_.right, rect_.bottom - textPadding_.bottom};
}

// A control that takes no mouse answers null, just as if the point had missed it, so the caller
// can go on looking.
Control* Control::hitTest(Point point) {
  if (!visible_ || !rect_.contains(point)) return nullptr;
  return takesMouse() ? this : nullptr;
}

// A quick search, not a parse: text with "{a" counts even if parsing would yield no link.
// linkCount gives the exact answer.
bool Control::takesMouse() const {
  return showHtml_ && text_.find("{a") != std::string::npos;
}

bool Control::effectivelyEnabled() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

// Each parent is also asked whether it shows the child, so a control on a tab page that is not
// current counts as invisible although its own flag is set.
bool Control::effectivelyVisible() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
    if (c->parent_ && !c->parent_->showsChild(c)) return false;
  }
  return true;
}

void Control::onMouseEnter() {
  hot_ = true;
  invalidate();
}

// pushed_ stays as it is: a button held while the pointer leaves remains pushed until onButtonUp.
void Control::onMouseLeave() {
  hot_ = false;
  if (hoverLink_ >= 0) hoverLink_ = -1;
  invalidate();
}

void Control::onMouseMove(Point point) {
  int link = linkAt(point);
  // Repaints only when the pointer moves onto another link or off one, not on every move.
  if (link != hoverLink_) {
    hoverLink_ = link;
    invalidate();
  }
}

void Control::onButtonDown(Point) {
  pushed_ = true;
  invalidate();
}

// Releasing outside cancels the click, but the pushed look is cleared first in either case. A
// click on a link raises "link" instead of calling activate().
void Control::onButtonUp(Point point, bool inside) {
  pushed_ = false;
  invalidate();
  if (!inside) return;
  int link = linkAt(point);
  if (link >= 0) {
    // A link index of 0 or more means textBlock_ exists. The target is copied because a handler of
    // the notification may change the text and with it the block's links.
    std::string target = textBlock_->styled().links[static_cast<std::size_t>(link)].target;
    notify("link", static_cast<std::uintptr_t>(link), 0, target);
    return;
  }
  activate();
}

bool Control::onWheel(Point, int) {
  return false;
}

// True only if the wheel turn was used, so a false result lets the caller offer it to another
// control.
bool Control::routeWheel(Point point, int notches) {
  return visible_ && rect_.contains(point) && onWheel(point, notches);
}
// Combinations with Control or Alt are left to the caller; Shift does not prevent the link from
// opening.
bool Control::onKeyDown(int key, unsigned modifiers) {
  if ((key == kKeyReturn || key == kKeySpace) && (modifiers & (kModControl | kModAlt)) == 0 &&
      linkCount() > 0) {
    activateLink(0);
    return true;
  }
  return false;
}

// Parses text_ and does not ask textBlock_, so the count is right before the first paint too. The
// search for "{a" spares plain text the parse.
int Control::linkCount() const {
  if (!showHtml_ || text_.find("{a") == std::string::npos) return 0;
  return static_cast<int>(parseMarkup(text_).links.size());
}

// Parses the text afresh, so a link can be opened without having been drawn. An index outside the
// links is ignored.
void Control::activateLink(int index) {
  if (!showHtml_) return;
  StyledText styled = parseMarkup(text_);
  if (index < 0 || index >= static_cast<int>(styled.links.size())) return;
  notify("link", static_cast<std::uintptr_t>(index), 0,
         styled.links[static_cast<std::size_t>(index)].target);
}

void Control::setAccessibleRole(AccessRole role) {
  changeOnUiThread([this, role] {
    accessRole_ = role;
    invalidate();
  });
}

void Control::setAccessibleName(const std::string& name) {
  changeOnUiThread([this, name] {
    if (accessName_ == name) return;
    accessName_ = name;
    invalidate();
  });
}

void Control::setAccessibleDescription(const std::string& description) {
  changeOnUiThread([this, description] {
    if (accessDescription_ == description) return;
    accessDescription_ = description;
    invalidate();
  });
}

void Control::setTabStop(TabStop stop) {
  changeOnUiThread([this, stop] {
    if (tabStop_ == stop) return;
    tabStop_ = stop;
    invalidate();
  });
}

void Control::setAccessibleExpanded(std::optional<bool> expanded) {
  changeOnUiThread([this, expanded] {
    // Unset and false are different states here, so going from null to false counts as a change.
    if (accessExpanded_ == expanded) return;
    accessExpanded_ = expanded;
    invalidate();
  });
}

void Control::onFocusChanged(bool focused) {
  focused_ = focused;
  invalidate();
}

CursorKind Control::cursorAt(Point point) const {
  return linkAt(point) >= 0 ? CursorKind::hand : CursorKind::arrow;
}

// Answers from the text as last prepared for drawing; before that there is no block and the result
// is -1.
int Control::linkAt(Point point) const {
  return textBlock_ ? textBlock_->linkAt(point) : -1;
}

std::optional<Point> Control::linkPoint(int link) const {
  return textBlock_ ? textBlock_->linkPoint(link) : std::nullopt;
}

void Control::invalidate() {
  if (hosted()) tree_->host()->invalidate(rect_);
}

void Control::relayout() {
  if (hosted()) tree_->host()->needLayout();
}

// Without a host the notification is dropped, so controls of a layout without a window raise
// nothing.
void Control::notify(std::string_view type, std::uintptr_t wParam, std::intptr_t lParam,
                     const std::string& linkTarget) {
  if (hosted()) tree_->host()->notify(this, type, wParam, lParam, linkTarget);
}

}  // namespace kit
